# The board's own rules end to end: a KiCad board with a rule file beside it, View/Match
# groups, the "Board rules" tab; then a tighter rule file saved with a new time, and a rule
# fails in the report the window copies and in red on the screen, with no other action.
. "$(dirname "$0")/lib.sh"
command -v xclip >/dev/null || { echo "xclip missing (tools/install-deps)" >&2; exit 1; }

# A KiCad 9 board of straight F.Cu tracks: /CLK 30 mm, /D0 10 mm, /D1 12 mm, GND 5 mm.
board=$E2E_WORK/board.kicad_pcb
{
  echo '(kicad_pcb (version 20241229) (generator "pcbnew") (generator_version "9.0")'
  echo '  (general (thickness 1.6)) (paper "A4")'
  echo '  (layers (0 "F.Cu" signal) (2 "B.Cu" signal) (25 "Edge.Cuts" user))'
  echo '  (setup (pad_to_mask_clearance 0))'
  echo '  (net 0 "") (net 1 "/CLK") (net 2 "/D0") (net 3 "/D1") (net 4 "GND")'
  n=0
  for len in 30 10 12 5; do
    n=$((n + 1))
    echo "  (segment (start 10 $((5 * n))) (end $((10 + len)) $((5 * n))) (width 0.2) (layer \"F.Cu\") (net $n) (uuid \"s$n\"))"
  done
  echo ')'
} >"$board"
# rules SKEW: the rule file with the data lines' skew at most SKEW.
rules() {
  echo '(version 1)'
  echo "(rule clock (constraint length (min 20mm) (max 40mm)) (condition \"A.NetName == '/CLK'\"))"
  echo "(rule data (constraint skew (max $1)) (condition \"A.NetName == '/D*'\"))"
}
rules 3mm >"$E2E_WORK/board.kicad_dru"
touch -d @1000000000 "$E2E_WORK/board.kicad_dru"

e2e_start
e2e_choose board.kicad_pcb
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_focus "$main"
xdotool key ctrl+m
e2e_wait_window '^Match groups$'
match=$E2E_WIN

# The second tab, right of "Colour groups" in the tab row.
e2e_click "$match" 160 12

report() { e2e_copied "$match"; }
tab=$'\t'
text=$(report)
for want in "Kind${tab}KiCad board" \
  "Board rules (KiCad 9): 2 passed, 0 failed" \
  "Rule data${tab}${tab}${tab}passed" \
  "/D0${tab}10.000${tab}-2.000${tab}ok"; do
  grep -qxF -- "$want" <<<"$text" || fail "the report lacks '$want':
$text"
done

# Red pixels in a row of the rules tab: under the tab row (25), the counts (25) and the
# header (25), /D0 is the sixth row (rule, limits, /CLK, rule, limits, /D0).
d0y=$((75 + 25 * 5 + 12))
red_in() {
  e2e_settled_shot "$match" "$E2E_TMP/rules.png"
  e2e_pixels "$E2E_TMP/rules.png" "$1" | awk '
    function hex(s) { return index("0123456789ABCDEF", substr(s, 1, 1)) * 16 - 16 + index("0123456789ABCDEF", substr(s, 2, 1)) - 1 }
    { r = hex(substr($2, 2, 2)); g = hex(substr($2, 4, 2)); b = hex(substr($2, 6, 2)) }
    r > 180 && g < 90 && b < 90 { n++ } END { print n + 0 }'
}
[ "$(red_in $d0y)" -eq 0 ] || fail "red in /D0's row while every rule passes"

# A tighter rule file, written beside and renamed over as an editor saves, with a new time.
rules 1mm >"$E2E_WORK/board.kicad_dru.new"
touch -d @1000000100 "$E2E_WORK/board.kicad_dru.new"
mv "$E2E_WORK/board.kicad_dru.new" "$E2E_WORK/board.kicad_dru"
_failed() { report | grep -qxF "Board rules (KiCad 9): 1 passed, 1 failed"; }
e2e_poll "$E2E_DEADLINE" _failed || fail "the saved rule file changed nothing: $(report)"
text=$(report)
for want in "Rule data${tab}${tab}${tab}failed" \
  "skew max 1.000" \
  "/D0${tab}10.000${tab}-2.000${tab}over max by 1.000"; do
  grep -qxF -- "$want" <<<"$text" || fail "with the tighter rule the report lacks '$want':
$text"
done
reds=$(red_in $d0y)
[ "$reds" -gt 10 ] || fail "/D0's broken limit is not red on the screen ($reds red pixels)"
[ "$(red_in 37)" -gt 10 ] || fail "the counts are not red with a rule failing"

e2e_focus "$main"
xdotool key ctrl+q
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS"
echo "board_rules: ok"
