# Find selects, end to end on the A20 board: from the find bar Ctrl+Enter switches on every
# signal that matches, in the colour picked last; the "All on" button does the same; and
# Ctrl+Shift+Enter switches every match off. The match window's report shows the groups.
. "$(dirname "$0")/lib.sh"
command -v xclip >/dev/null || { echo "xclip missing (tools/install-deps)" >&2; exit 1; }

board=a20-olinuxino-micro.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
[ "$(grep -c '^DDR3_SDQS' "$E2E_WORK/$board")" = 8 ] || fail "the board file is not the one this test knows"

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
tab=$'\t'

# The DDR3 strobes, eight nets, by one pattern and one key; the match window by its
# shortcut from the find bar's field, which still has the keys.
e2e_focus "$main"
xdotool key ctrl+f
xdotool type --delay 20 'DDR3_SDQS*'
xdotool key ctrl+Return ctrl+m
e2e_wait_window '^Match groups$'
match=$E2E_WIN
report() { e2e_copied "$match"; }
_grey8() { report | grep -qxF "Grey${tab}8 signals${tab}Max gap${tab}none"; }
e2e_poll "$E2E_DEADLINE" _grey8 || fail "Ctrl+Enter did not switch the eight strobes on: $(report)"

# A click on the first selection row's marker picks red; the "All on" button then puts the
# four SDQS?_N nets into red, beside it. (The click gives the selection table the keys, and
# the find bar searches the table that has them: Left goes back to the signal table.)
e2e_click "$main" $(e2e_marker_at 0)
e2e_focus "$main"
xdotool key Left ctrl+f
xdotool type --delay 20 'SDQS?_N'
read -r _ _ mw mh < <(e2e_geometry "$main")
e2e_click "$main" $((mw - 95)) $((mh - 15))   # "All on", left of "All off" at the foot
_red5() {
  local text
  text=$(report)
  grep -qxF "Red${tab}5 signals${tab}Max gap${tab}none" <<<"$text" &&
    grep -qxF "Grey${tab}7 signals${tab}Max gap${tab}none" <<<"$text"
}
e2e_poll "$E2E_DEADLINE" _red5 || fail "\"All on\" did not switch SDQS?_N on in red: $(report)"
text=$(report)
for want in "Longest: SDQS3_N${tab}18.939" "DDR3_SDQS0${tab}17.887${tab}1.052" "SDQS1_N${tab}9.981${tab}8.958"; do
  grep -qxF "$want" <<<"$text" || fail "the red group lacks '$want': $text"
done

# Every DDR3 strobe off again: the red group keeps the four others, the grey one goes.
e2e_focus "$main"
xdotool key ctrl+f
xdotool type --delay 20 'ddr3*'
xdotool key ctrl+shift+Return
_off() {
  local text
  text=$(report)
  grep -qxF "Red${tab}4 signals${tab}Max gap${tab}none" <<<"$text" && ! grep -q '^Grey' <<<"$text"
}
e2e_poll "$E2E_DEADLINE" _off || fail "Ctrl+Shift+Enter did not switch the strobes off: $(report)"
report | grep -q 'DDR3' && fail "a DDR3 strobe is still in the report: $(report)"
echo "find selects: all checks passed"
