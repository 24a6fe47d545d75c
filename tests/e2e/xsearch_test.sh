# e2e_search and e2e_window_name while windows come and go all the time (the churn of
# netspan_window_churn), as when a dialog closes during a search: xdotool itself fails many
# of these searches with BadWindow, and still a lasting window is found every time, an
# absent one never, an unnamed window has the empty name, and a window gone is gone. A
# failure in a command substitution ends the test's own shell, not only the subshell.
. "$(dirname "$0")/lib.sh"
: "${NETSPAN_WINDOW_CHURN:?NETSPAN_WINDOW_CHURN must name the netspan_window_churn helper}"

# Ended in a subshell, the test ends: nothing after it runs, the status is a failure.
out=$(bash -c '. "$1"; x=$(xsearch_abort "in a subshell"); echo "went on"' _ \
  "$(dirname "$0")/xsearch.sh" 2>&1)
status=$?
[ "$status" -eq 1 ] && [ "$out" = "FAIL: in a subshell" ] ||
  fail "a failure inside \$(...) did not end the shell: status $status, said '$out'"

e2e_start "$NETSPAN_WINDOW_CHURN" xsearch-stay --unnamed
log=$E2E_TMP/netspan.$E2E_RUNS.log
_ids_printed() { [ "$(wc -l <"$log")" -eq 2 ]; }
e2e_poll "$E2E_DEADLINE" _ids_printed || fail "the churn printed no window ids: $(cat "$log")"
{ read -r stay; read -r unnamed; } <"$log"

rounds=100 raw_failures=0
for _ in $(seq "$rounds"); do
  # xdotool alone, to count the searches that the churn made fail.
  if ! raw=$(xdotool search --onlyvisible --name '^xsearch-stay$' 2>&1) && [ -n "$raw" ]; then
    grep -q 'BadWindow' <<<"$raw" || fail "xdotool failed otherwise than with BadWindow: $raw"
    raw_failures=$((raw_failures + 1))
  fi
  found=$(e2e_search --onlyvisible --name '^xsearch-stay$') ||
    fail "the lasting window was not found"
  [ "$found" = "$stay" ] || fail "the search for the lasting window gave '$found', not $stay"
  found=$(e2e_search --all --onlyvisible --pid "$E2E_PID" --name '^xsearch-stay$') ||
    fail "the lasting window was not found by its pid"
  [ "$found" = "$stay" ] || fail "the search by pid gave '$found', not $stay"
  if found=$(e2e_search --onlyvisible --name '^xsearch-absent$'); then
    fail "a window that is not there was found: '$found'"
  fi
  [ -z "$found" ] || fail "a search that found nothing printed '$found'"
  name=$(e2e_window_name "$stay") && [ "$name" = xsearch-stay ] ||
    fail "the lasting window's name read '$name'"
  name=$(e2e_window_name "$unnamed") || fail "the unnamed window was taken for gone"
  [ -z "$name" ] || fail "the unnamed window's name read '$name'"
done
echo "xdotool alone failed $raw_failures of $rounds searches; e2e_search none"
[ "$raw_failures" -gt 0 ] || e2e_skip "the churn never made xdotool fail: nothing shown"

# Gone for real: no search finds the windows, and they have no name, not an empty one.
kill "$E2E_PID"
e2e_wait_exit
if found=$(e2e_search --onlyvisible --name '^xsearch-stay$'); then
  fail "the lasting window was found after its program ended: '$found'"
fi
e2e_window_name "$unnamed" >/dev/null && fail "the unnamed window's name was read after it went"
echo "xsearch: ok"
