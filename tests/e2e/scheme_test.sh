# FLTK_SCHEME picks the look at start, and View/GUI scheme/Standard brings back FLTK's own
# look even then.
. "$(dirname "$0")/lib.sh"

board=feather-rp2040.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
region=(0 0 400 25) # the menu bar: each scheme draws it its own way, and no focus frame lands there

# shot_of_start [ENV...]: a settled picture of a freshly started main window; leaves it open.
shot_of_start() {
  local out=$1
  shift
  e2e_start env "$@" "$NETSPAN_BIN"
  e2e_choose "$board"
  e2e_wait_window 'netspan$'
  e2e_settled_shot "$E2E_WIN" "$out" "${region[@]}"
}
close_main() {
  e2e_close "$E2E_WIN"
  e2e_wait_exit
}

shot_of_start "$E2E_TMP/standard.png"
close_main
shot_of_start "$E2E_TMP/plastic.png" FLTK_SCHEME=plastic
e2e_same "$E2E_TMP/standard.png" "$E2E_TMP/plastic.png" && fail "FLTK_SCHEME=plastic changed nothing"
main=$E2E_WIN

# Plastic is in force, yet "Standard" heads the submenu as the marked item: picking it must
# switch the look back, not do nothing.
e2e_focus "$main"
xdotool key F2 Down Right
looks_standard() { e2e_looks_like "$main" "$E2E_TMP/standard.png" "${region[@]}"; }
xdotool key Return # "Standard", the highlighted first item
e2e_poll "$E2E_DEADLINE" looks_standard || fail "picking Standard did not bring back the standard look"
close_main
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS"
echo "scheme: ok"
