# The menu end to end: a scheme switch restyles the window, File/Open of a file without
# records keeps the shown file watched, Info/Intro shows one viewer with its first line on
# top, the viewer outlives the main window, and Ctrl+Q ends everything with status 0.
. "$(dirname "$0")/lib.sh"

board=feather-rp2040.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
printf 'A word\n' >"$E2E_WORK/bad.lengths"

# menu_pick WINDOW X: clicks the menu bar title at X, then picks its first item by keyboard
# (the open menu grabs the keys, and X delivers them after the click).
intro() { e2e_click "$1" 125 12 && xdotool key Down Return; }
viewer_count() { e2e_search --onlyvisible --name '^Info Text$' | wc -l; }
one_viewer() { [ "$(viewer_count)" -eq 1 ]; }
no_viewer() { [ "$(viewer_count)" -eq 0 ]; }
main_gone() { ! e2e_search --onlyvisible --name 'netspan$' >/dev/null; }
differs() { e2e_shot "$1" "$E2E_TMP/now.png" && ! e2e_same "$2" "$E2E_TMP/now.png"; }

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN

# View/GUI scheme/Gtk+ through F2: the whole window is drawn anew in the other look.
e2e_settled_shot "$main" "$E2E_TMP/standard.png"
e2e_focus "$main"
xdotool key F2 Down Right Down Return
e2e_poll "$E2E_DEADLINE" differs "$main" "$E2E_TMP/standard.png" ||
  fail "picking Gtk+ did not restyle the main window"

# File/Open of a file without records: the alert names it, and the old file stays watched.
e2e_settled_shot "$main" "$E2E_TMP/before-open.png" 0 50 220 450
e2e_focus "$main"
xdotool key ctrl+o
e2e_choose bad.lengths
e2e_wait_alert
e2e_expect_alert File/Open Couldnotreadsignals/lengthsfrombad.lengths Line1:word \
  Alengthsfilehasonesignalperline
e2e_dismiss_alert "$E2E_ALERT"
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --drift 1 --seed 4 "$E2E_WORK/$board"
changed() {
  e2e_shot "$main" "$E2E_TMP/now.png" 0 50 220 450 && ! e2e_same "$E2E_TMP/before-open.png" "$E2E_TMP/now.png"
}
e2e_poll "$E2E_DEADLINE" changed || fail "after the failed File/Open the shown file is no longer watched"

# Info/Intro twice: one viewer, its first line at the top.
intro "$main"
e2e_wait_window '^Info Text$'
viewer=$E2E_WIN
e2e_focus "$main"
intro "$main"
e2e_poll "$E2E_DEADLINE" one_viewer || fail "Info/Intro twice shows $(viewer_count) viewers"
top=$(e2e_ocr "$viewer" 0 25 640 60 | tr -d '\n')
grep -qF "netspan zeigt die" <<<"$top" || fail "the viewer does not start at its first line: $top"

# Closing the main window keeps netspan running for the viewer; Alt+C then ends it.
e2e_close "$main"
e2e_poll "$E2E_DEADLINE" main_gone || fail "closing did not close the main window"
_e2e_exited && fail "netspan ended while the intro viewer was still open"
e2e_focus "$viewer"
xdotool key alt+c
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS after closing the last window"

# Ctrl+Q with the viewer open ends at once with status 0.
e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
intro "$main"
e2e_wait_window '^Info Text$'
e2e_focus "$main"
xdotool key ctrl+q
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS after Ctrl+Q"
echo "menu: ok"
