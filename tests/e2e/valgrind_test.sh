# The real binary under valgrind's memcheck through a session that touches every kind of
# record pointer the widgets hold: a board opens, a dump rewrites it, a signal is selected
# and its marker colour cycled, File/Open loads another board, a dump brings in a new
# signal, and the window is closed. Not one invalid read or write may happen on the way.
. "$(dirname "$0")/lib.sh"

e2e_sanitized && e2e_skip "$NETSPAN_BIN is built with AddressSanitizer, which valgrind cannot run"
command -v valgrind >/dev/null || fail "valgrind is not installed (tools/install-deps)"

E2E_DEADLINE=90 # everything is some twenty times slower under memcheck
board=imx233-olinuxino-maxi.lengths
other=feather-rp2040.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$NETSPAN_FIXTURES/boards/$other" "$E2E_WORK/"
log=$E2E_TMP/memcheck.log
fake_dump() { "$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0 "$@"; }

e2e_start valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
  --log-file="$log" "$NETSPAN_BIN"
e2e_choose "$board"
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
main=$E2E_WIN

sig_table=("${E2E_SIG_TABLE[@]}")
sel_table=("${E2E_SEL_TABLE[@]}")
# changed NAME X Y W H: that part of the window no longer looks like picture NAME.
changed() { ! e2e_looks_like "$main" "$E2E_TMP/$1.png" "${@:2}"; }
settled() { e2e_settled_shot "$main" "$E2E_TMP/$1.png" "${@:2}"; }

# A dump rewrites every length; its modification time moves on until the new lengths
# show, and later dumps get times of their own after it.
settled start "${sig_table[@]}"
fake_dump --seed 5 --drift 1 "$E2E_WORK/$board"
stamp=$(date +%s)
_dump_shown() {
  stamp=$((stamp + 1))
  touch -d "@$stamp" "$E2E_WORK/$board"
  changed start "${sig_table[@]}"
}
e2e_poll "$E2E_DEADLINE" _dump_shown || fail "the rewritten lengths never showed"

# Select the first signal (its light button), then cycle its marker colour (the button in
# the selection table).
settled no-selection "${sel_table[@]}"
e2e_click "$main" $(e2e_light_at 0)
e2e_poll "$E2E_DEADLINE" changed no-selection "${sel_table[@]}" || fail "selecting changed nothing"
settled selected "${sel_table[@]}"
e2e_click "$main" $(e2e_marker_at 0)
e2e_poll "$E2E_DEADLINE" changed selected "${sel_table[@]}" || fail "the colour did not cycle"

# A dump of the selected signal's board relabels both of its boxes.
settled before-second-dump "${sig_table[@]}"
fake_dump --seed 6 --drift 1 "$E2E_WORK/$board"
touch -d "@$((stamp + 10))" "$E2E_WORK/$board"
e2e_poll "$E2E_DEADLINE" changed before-second-dump "${sig_table[@]}" ||
  fail "the second dump never showed"

# File/Open replaces the list, with a signal still selected.
settled before-open "${sig_table[@]}"
e2e_focus "$main"
xdotool key ctrl+o
e2e_choose "$other"
e2e_poll "$E2E_DEADLINE" changed before-open "${sig_table[@]}" || fail "File/Open changed nothing"

# A new signal in a dump reloads from the watcher's side; select one first, again.
e2e_click "$main" $(e2e_light_at 0)
settled before-new-signal "${sig_table[@]}"
fake_dump --seed 7 --drift 0.5 --new-signal "$E2E_WORK/$other"
touch -d "@$((stamp + 20))" "$E2E_WORK/$other"
e2e_poll "$E2E_DEADLINE" changed before-new-signal "${sig_table[@]}" ||
  fail "the new signal never showed"

e2e_close "$main"
e2e_wait_exit
grep -E 'Invalid (read|write)|Invalid free|Mismatched free|ERROR SUMMARY' "$log"
grep -qE 'Invalid (read|write)' "$log" && fail "memcheck saw invalid accesses (log: $log)"
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS under memcheck (99: errors; log: $log)"
echo "valgrind: ok"
