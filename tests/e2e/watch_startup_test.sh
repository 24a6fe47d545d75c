# A save that lands right after start-up, before the watcher's first tick, shows: the
# watcher takes as seen the file as start-up read it, not as it finds it a moment later.
# "Shows" is judged against a second netspan started on the saved file.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
saved=$E2E_TMP/saved.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$saved"
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0 --seed 22 --drift 1 "$saved" ||
  fail "fake-dump could not write the saved board"
e2e_reference "$saved" "$E2E_TMP/saved.png" "${E2E_SIG_TABLE[@]}"

e2e_start
e2e_choose "$board"
# The main window is mapped once the file is loaded; the first tick is a third of a second
# later. The save goes in at once, written in place and closed, as a dump writes.
_mapped() { e2e_search --all --onlyvisible --pid "$E2E_PID" --name 'netspan$' >/dev/null; }
e2e_poll "$E2E_DEADLINE" _mapped || fail "no main window appeared"
start_ns=$(date +%s%N)
cat "$saved" >"$E2E_WORK/$board"
echo "saved $(( ($(date +%s%N) - start_ns) / 1000000 )) ms after the window was found"
e2e_wait_window 'netspan$'
watched=$E2E_WIN

shows_saved() { e2e_looks_like "$watched" "$E2E_TMP/saved.png" "${E2E_SIG_TABLE[@]}"; }
e2e_poll "$E2E_DEADLINE" shows_saved || fail "the save right after start-up never showed"
e2e_close_ends "$watched" "the watched window"
echo "watch startup: ok"
