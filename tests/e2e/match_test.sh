# Match groups end to end on the A20 board: its DQS pairs selected and coloured, Ctrl+M
# opens one window beside the main one, and what it shows (copied with Ctrl+C) holds
# each pair's skew; a colour click regroups it at once, and closing it leaves netspan be.
. "$(dirname "$0")/lib.sh"
command -v xclip >/dev/null || { echo "xclip missing (tools/install-deps)" >&2; exit 1; }

board=a20-olinuxino-micro.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
grep -q '^SDQS0 11.172$' "$E2E_WORK/$board" || fail "the board file is not the one this test knows"

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN

# A wheel notch scrolls the signal table by three rows. scroll_to ROW puts row ROW (a
# multiple of three) on top, then pick ROW... (file lines, from 0) where they then sit.
first=0
scroll_to() {
  e2e_mouse "$main" 100 250
  xdotool click --repeat $((($1 - first) / 3)) --delay 5 5
  first=$1
  e2e_settled_shot "$main" "$E2E_TMP/scrolled.png"
}
pick() {
  local row
  for row in "$@"; do e2e_click "$main" $(e2e_light_at $((row - first))); done
}
scroll_to 78
pick 78 79 80 81           # SDQS0 SDQS0_N SDQS1 SDQS1_N
scroll_to 258
pick 258 259 260 261       # SDQS2 SDQS2_N SDQS3 SDQS3_N
scroll_to 462
pick 462 463 464 465 466 467 468 470 # DDR3_SDQS0 DDR3_SDQS0# ... DDR3_SDQS3 DDR3_SDQS3#

# The eight DDR3 signals (selection rows 8..15) go red; the others stay grey.
for row in 8 9 10 11 12 13 14 15; do e2e_click "$main" $(e2e_marker_at $row); done

e2e_focus "$main"
xdotool key ctrl+m
e2e_wait_window '^Match groups$'
match=$E2E_WIN
read -r mx my mw mh < <(e2e_geometry "$main")
read -r gx gy gw gh < <(e2e_geometry "$match")
[ "$gx" -ge $((mx + mw)) ] || fail "the match window ($gx,$gy) covers the main window ($mx,$my ${mw}x$mh)"

# report: what the window shows, through its own Ctrl+C.
report() { e2e_copied "$match"; }
text=$(report)
tab=$'\t'
# The file's three decimals: SDQS1's skew is 0.504, not a rounded 0.50. The heading names
# the file, its kind and its unit.
for want in \
  "Length matching: $board" \
  "File${tab}$board" \
  "Kind${tab}lengths file" \
  "Length rule${tab}as in the file" \
  "Grey${tab}8 signals${tab}Max gap${tab}none" \
  "${tab}4 pairs${tab}Max difference${tab}none" \
  "SDQS0 / SDQS0_N${tab}11.172 / 11.768${tab}0.596" \
  "SDQS1 / SDQS1_N${tab}10.485 / 9.981${tab}0.504" \
  "SDQS2 / SDQS2_N${tab}13.817 / 14.030${tab}0.213" \
  "SDQS3 / SDQS3_N${tab}19.275 / 18.939${tab}0.336" \
  "Red${tab}8 signals${tab}Max gap${tab}none" \
  "DDR3_SDQS0 / DDR3_SDQS0#${tab}17.887 / 17.294${tab}0.593" \
  "DDR3_SDQS3 / DDR3_SDQS3#${tab}6.719 / 7.065${tab}0.346"; do
  grep -qxF -- "$want" <<<"$text" || fail "the match window lacks '$want':
$text"
done

# The skews on screen: the grey block's first three pair rows (rows 14 to 16 below the tab
# row and the 25 pixel header; the fourth is under the button bar) read in the Gap column
# as the report says, three decimals each.
top=$((25 + 25))
skews=$(e2e_ocr "$match" 385 $((top + 25 * 14)) 70 75 | tr -d ' ' | grep .)
[ "$(tr '\n' ' ' <<<"$skews")" = "0.596 0.504 0.213 " ] || fail "skews on screen: $skews"

# A skew bound in the grey block's second field (row 1, last column): the pairs over it
# turn red, by the digits shown.
e2e_click "$match" 520 $((top + 25 * 1 + 12))
xdotool type --delay 20 "0.5"
_bounded() { report | grep -qxF "${tab}4 pairs${tab}Max difference${tab}0.5"; }
e2e_poll "$E2E_DEADLINE" _bounded || fail "the skew field took no tolerance: $(report)"
text=$(report)
for want in "SDQS0 / SDQS0_N${tab}11.172 / 11.768${tab}0.596${tab}+0.096" \
  "SDQS1 / SDQS1_N${tab}10.485 / 9.981${tab}0.504${tab}+0.004" \
  "SDQS2 / SDQS2_N${tab}13.817 / 14.030${tab}0.213"; do
  grep -qxF -- "$want" <<<"$text" || fail "with a 0.5 skew bound the window lacks '$want':
$text"
done

# A colour click in the main window regroups at once: SDQS0 (selection row 0) to red.
e2e_click "$main" $(e2e_marker_at 0)
_regrouped() { report | grep -qxF "Red${tab}9 signals${tab}Max gap${tab}none"; }
e2e_poll "$E2E_DEADLINE" _regrouped || fail "the window did not follow a colour click: $(report)"

# File/Open of a file starts without tolerances: the grey block comes back unbounded.
e2e_focus "$main"
xdotool key ctrl+o
e2e_choose "$board"
_emptied() { report >"$E2E_TMP/report.txt" && ! grep -q "^Grey" "$E2E_TMP/report.txt"; }
e2e_poll "$E2E_DEADLINE" _emptied || fail "File/Open kept the selection"
e2e_focus "$main"
e2e_click "$main" $(e2e_light_at 0)
_fresh() { report | grep -qxF "${tab}no pairs${tab}Max difference${tab}none"; }
e2e_poll "$E2E_DEADLINE" _fresh || fail "File/Open kept the tolerances: $(report)"

# A second Ctrl+M raises the same window; closing it leaves the main window as it is.
e2e_focus "$main"
xdotool key ctrl+m
count=$(e2e_search --all --onlyvisible --pid "$E2E_PID" --name '^Match groups$' | wc -l)
[ "$count" -eq 1 ] || fail "$count match windows after a second Ctrl+M"
e2e_focus "$match"
xdotool key Escape
_closed() { ! e2e_search --all --onlyvisible --pid "$E2E_PID" --name '^Match groups$' >/dev/null; }
e2e_poll "$E2E_DEADLINE" _closed || fail "Escape did not close the match window"
_e2e_exited && fail "closing the match window ended netspan"
e2e_wait_window 'netspan$'
e2e_focus "$main"
xdotool key ctrl+q
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS"
echo "match: ok"
