# Closing the main window with the match window open ends netspan: the match window goes
# with it. With the intro viewer open as well, the viewer stays (it may outlive the main
# window) and netspan ends when it is closed.
. "$(dirname "$0")/lib.sh"

board=feather-rp2040.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
shown() { e2e_search --all --onlyvisible --pid "$E2E_PID" --name "$1" >/dev/null; }
gone() { ! shown "$1"; }

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_click "$main" $(e2e_light_at 0)
e2e_focus "$main"
xdotool key ctrl+m
e2e_wait_window '^Match groups$'
e2e_close "$main"
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS after closing the main window"

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_focus "$main"
xdotool key ctrl+m
e2e_wait_window '^Match groups$'
e2e_click "$main" 125 12 && xdotool key Down Return # Info/Intro
e2e_wait_window '^Info Text$'
viewer=$E2E_WIN
e2e_close "$main"
e2e_poll "$E2E_DEADLINE" gone '^Match groups$' || fail "the match window stayed after the main window closed"
_e2e_exited && fail "netspan ended while the intro viewer was still open"
shown '^Info Text$' || fail "the intro viewer closed with the main window"
e2e_close "$viewer"
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS after closing the intro viewer"
echo "match close: ok"
