# Each menu of the menu bar, opened over the column headers and closed again, leaves the
# headers exactly as they were drawn before: no letter smeared or doubled where the menu
# lay, with rows in both tables. Escape, which closes the menus here, leaves the window up.
. "$(dirname "$0")/lib.sh"

board=a20-olinuxino-micro.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
headers=(0 25 400 26) # both headers and the top edge of the first rows

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
# A signal in the selection table too, so that its cells draw before its header.
e2e_settled_shot "$main" "$E2E_TMP/empty-selection.png" 220 51 180 25
e2e_click "$main" 60 63
selected() {
  e2e_shot "$main" "$E2E_TMP/now.png" 220 51 180 25 && ! e2e_same "$E2E_TMP/empty-selection.png" "$E2E_TMP/now.png"
}
e2e_poll "$E2E_DEADLINE" selected || fail "clicking the first light selected nothing"
e2e_settled_shot "$main" "$E2E_TMP/headers.png" "${headers[@]}"

headers_covered() {
  e2e_shot "$main" "$E2E_TMP/now.png" "${headers[@]}" && ! e2e_same "$E2E_TMP/headers.png" "$E2E_TMP/now.png"
}
headers_back() {
  e2e_shot "$main" "$E2E_TMP/now.png" "${headers[@]}" && e2e_same "$E2E_TMP/headers.png" "$E2E_TMP/now.png"
}
for title in 12:File 55:View 100:Info; do
  e2e_click "$main" "${title%%:*}" 12
  e2e_poll "$E2E_DEADLINE" headers_covered || fail "the ${title#*:} menu did not open over the headers"
  xdotool key Escape
  # Away from the menu bar, whose tooltip would cover the headers, to where no tooltip is.
  e2e_mouse "$main" 160 300
  e2e_poll "$E2E_DEADLINE" headers_back || {
    cp "$E2E_TMP/now.png" "$E2E_TMP/headers-after-${title#*:}.png"
    fail "the headers differ after the ${title#*:} menu closed (headers-after-${title#*:}.png)"
  }
done
_e2e_exited && fail "netspan ended on an Escape that closed a menu"
e2e_search --onlyvisible --pid "$E2E_PID" --name 'netspan$' >/dev/null ||
  fail "the main window went with a menu closed by Escape"
e2e_close "$main"
e2e_wait_exit
echo "headers: ok"
