# Live verdicts: the KiCad plugin follows a board in KiCad's PCB editor, netspan shows the
# plugin's lengths file, and the board's own rule file judges its live lengths. A script in
# the editor's scripting console lengthens a track of the USB hub demo (StickHub): without a
# save, the plugin rewrites the file and the Board rules tab turns red. The match window's
# report names the board, KiCad and rule, and says by which rule the saved board counts
# when netspan opens it where that is another one.
# NETSPAN_LIVE_KICAD chooses the KiCad: 9 (tools/install-kicad9, Debian's kicad-demos board)
# or 10 (its root, kicad10_root.sh, and the demo it ships).
# With NETSPAN_E2E_SHOTS set, the tab's picture is left there (live-rules.png, or
# live-rules-kicad10.png).
# Exits 77 (SKIPPED) without that KiCad or the demo.
. "$(dirname "$0")/lib.sh"
command -v xclip >/dev/null || { echo "xclip missing (tools/install-deps)" >&2; exit 1; }

SOURCE=${NETSPAN_SOURCE:?NETSPAN_SOURCE must name the source tree}
KICAD=${NETSPAN_LIVE_KICAD:-9}
tab=$'\t'
case $KICAD in
  9)
    run=("${NETSPAN_KICAD9_RUN:-$SOURCE/build/kicad9/run}")
    [ -x "${run[0]}" ] || e2e_skip "no KiCad 9 run script ${run[0]} (make deps unpacks KiCad 9)"
    demo=/usr/share/kicad/demos/stickhub/StickHub.kicad_pcb
    shot=live-rules.png
    # The saved board is a KiCad 6 file: netspan counts it by KiCad 6-7's rule.
    note="Note${tab}the saved board, opened in netspan, counts by its own release: KiCad 6–7 DRC"
    ;;
  10)
    . "$(dirname "$0")/kicad10_root.sh"
    demo=$k10_root/usr/share/kicad/demos/stickhub/StickHub.kicad_pcb
    shot=live-rules-kicad10.png
    # Its StickHub is a file of KiCad 9.99 (format 20250907), which only KiCad 10 opens:
    # the saved board counts by KiCad 10's rule too, so the report has no note of a second.
    note=
    ;;
  *) fail "NETSPAN_LIVE_KICAD must be 9 or 10, not $KICAD" ;;
esac
plugin_source=${plugin_source:-$SOURCE}
[ -f "$demo" ] || e2e_skip "no StickHub demo board $demo"
lengths_cli=$(dirname "$NETSPAN_BIN")/netspan-lengths
[ -x "$lengths_cli" ] || fail "no netspan-lengths beside $NETSPAN_BIN"
version=$KICAD.0
E2E_DEADLINE=90   # the editor takes seconds to start on a busy machine

. "$(dirname "$0")/kicad_editor.sh"
export HOME=$E2E_TMP/home
kicad_fresh_settings "$version"
(cd "$E2E_TMP" && "${run[@]}" "$plugin_source/tools/install-kicad-plugin") \
  >"$E2E_TMP/install.log" ||
  fail "install-kicad-plugin failed: $(cat "$E2E_TMP/install.log")"

board=$E2E_WORK/board.kicad_pcb
cp "$demo" "$board"
cp "${demo%.kicad_pcb}.kicad_pro" "$E2E_WORK/board.kicad_pro"
cp "$board" "$E2E_TMP/board.saved"
# /U1D+ within 0.1 mm of its length by that KiCad's DRC: it passes until a track grows.
length=$("$lengths_cli" --rule "kicad$KICAD" "$board" | awk '$1 == "/U1D+" { print $2 }')
[ -n "$length" ] || fail "no /U1D+ on the demo"
limit=$(awk -v l="$length" 'BEGIN { printf "%.3f", l + 0.1 }')
cat >"$E2E_WORK/board.kicad_dru" <<RULES
(version 1)
(rule "usb1 length" (condition "A.NetName == '/U1D+'") (constraint length (max ${limit}mm)))
RULES

e2e_start "${run[@]}" pcbnew board.kicad_pcb
e2e_wait_window 'board — PCB Editor'
editor=$E2E_WIN
editor_pid=$E2E_PID

# Follow this board: the file comes, with where it comes from.
out=$E2E_WORK/board.lengths
plugin_entry 2
_sourced() { grep -qxF "board${tab}$board" "$out" 2>/dev/null && tail -n 1 "$out" | grep -qx complete; }
e2e_poll "$E2E_DEADLINE" _sourced || fail "following: no lengths file that names its board"

# netspan on the plugin's file, its match window on the Board rules tab.
e2e_start
netspan_pid=$E2E_PID
e2e_choose board.lengths
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_focus "$main"
xdotool key ctrl+m
e2e_wait_window '^Match groups$'
match=$E2E_WIN
read -r _ _ mw _ < <(e2e_geometry "$match")
e2e_click "$match" 150 12   # the second tab, "Board rules"
report() { e2e_copied "$match"; }
_passed() { report | grep -qxF "Board rules (KiCad $KICAD): 1 passed, 0 failed"; }
e2e_poll "$E2E_DEADLINE" _passed || fail "the board's rule is not judged on the live lengths: $(report)"
kicad=$(awk -F'\t' '$1 == "kicad" { print $2 }' "$out")
case $kicad in "$KICAD".*) ;; *) fail "the file says KiCad '$kicad'" ;; esac
text=$(report)
for want in "Kind${tab}lengths file" "Board${tab}$board" \
  "Length rule${tab}KiCad $KICAD DRC, by KiCad $kicad" "Unit${tab}mm" "$note" \
  "/U1D+${tab}${length}${tab}${tab}ok"; do
  [ -n "$want" ] || continue
  grep -qxF -- "$want" <<<"$text" || fail "the report lacks '$want': $text"
done
[ -n "$note" ] || ! grep -q "^Note${tab}the saved board" <<<"$text" ||
  fail "the report names a second rule for a board of the same: $text"

# A script in the editor's scripting console (Tools > Scripting Console) doubles the
# longest straight track of /U1D+, as an edit in the editor would; nothing is saved.
scripting_console
read -r _ _ cw _ < <(e2e_geometry "$console")
e2e_click "$console" $((cw / 2)) 60
xdotool type --delay 5 "import pcbnew; b = pcbnew.GetBoard(); t = max((t for t in b.GetTracks() if t.Type() == pcbnew.PCB_TRACE_T and t.GetNetname() == '/U1D+'), key=lambda t: t.GetLength()); s, e = t.GetStart(), t.GetEnd(); t.SetEnd(pcbnew.VECTOR2I(2 * e.x - s.x, 2 * e.y - s.y)); b.BuildConnectivity(); b.IncrementTimeStamp(); pcbnew.Refresh()"
xdotool key Return

_failed() { report | grep -qxF "Board rules (KiCad $KICAD): 0 passed, 1 failed"; }
e2e_poll "$E2E_DEADLINE" _failed || fail "the lengthened track did not fail the rule: $(report)"
grep -E "^/U1D\+${tab}[0-9.]+${tab}${tab}over max by " <<<"$(report)" >/dev/null ||
  fail "no broken limit on /U1D+: $(report)"
cmp -s "$board" "$E2E_TMP/board.saved" || fail "the board was saved"
# Red on the screen, in /U1D+'s row (the first member row, below the count line, the header
# and the rule's and constraint's rows).
xdotool windowraise "$match"   # no window manager raises it: the console stands over it
e2e_focus "$match"
e2e_settled_shot "$match" "$E2E_TMP/live-rules.png"
y=$((25 + 25 + 25 + 25 * 2 + 12))
reds=$(e2e_pixels "$E2E_TMP/live-rules.png" "$y" | awk '
  function hex(s) { return index("0123456789ABCDEF", substr(s, 1, 1)) * 16 - 16 + index("0123456789ABCDEF", substr(s, 2, 1)) - 1 }
  { r = hex(substr($2, 2, 2)); g = hex(substr($2, 4, 2)); b = hex(substr($2, 6, 2)) }
  r > 180 && g < 90 && b < 90 { n++ } END { print n + 0 }')
[ "$reds" -gt 10 ] || fail "/U1D+'s broken limit is not red on the screen ($reds red pixels)"
if [ -n "${NETSPAN_E2E_SHOTS:-}" ]; then
  mkdir -p "$NETSPAN_E2E_SHOTS"
  cp "$E2E_TMP/live-rules.png" "$NETSPAN_E2E_SHOTS/$shot"
  # The screen as a designer has it: the editor on the left, the board zoomed to fit
  # (Home), netspan's two windows on the right (${shot%.png}-screen.png); in KiCad 10
  # without its Properties and Appearance panels (View > Panels' first and third items).
  xdotool windowunmap "$console"
  e2e_poll 30 notice_gone || true   # a notice still up would only show in the picture
  if [ "$KICAD" = 10 ]; then
    editor_menu 98 'Down Right Return' _menus_closed || fail "View > Panels > Properties"
    editor_menu 98 'Down Right Down Down Return' _menus_closed || fail "View > Panels > Appearance"
  fi
  xdotool windowsize "$editor" $((1280 - mw)) 1024
  read -r _ _ _ mh < <(e2e_geometry "$match")
  xdotool windowmove "$match" $((1280 - mw)) 0
  xdotool windowmove "$main" $((1280 - mw)) "$mh"
  e2e_resize "$main" "$mw" $((1024 - mh))
  xdotool windowraise "$match"
  xdotool windowraise "$main"
  e2e_focus "$editor"
  xdotool mousemove 300 500 key Home
  e2e_settled_shot "$editor" "$E2E_TMP/screen.png"
  import -window root "$NETSPAN_E2E_SHOTS/${shot%.png}-screen.png"
fi
echo "live rules: all checks passed"
