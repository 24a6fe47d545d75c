# The watcher on screen: a dump shows within a poll, a dump whose end lands in the same
# second as its truncation still ends showing the whole file, and a new signal rebuilds the
# table. "Shows the file" is judged against a second netspan started on the same content.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
fake_dump() { "$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0.01 --seed "$@"; }

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
watched=$E2E_WIN

# shows_like REFERENCE: the watched window's signal table looks exactly like the picture.
shows_like() { e2e_looks_like "$watched" "$1" "${E2E_SIG_TABLE[@]}"; }
differs_from() { ! shows_like "$1"; }
# reference FILE OUT: the signal table of a fresh netspan showing FILE.
reference() { e2e_reference "$1" "$2" "${E2E_SIG_TABLE[@]}"; }

e2e_settled_shot "$watched" "$E2E_TMP/start.png" "${E2E_SIG_TABLE[@]}"

# 1. A dump with every length drifting shows up.
fake_dump 1 --drift 1 "$E2E_WORK/$board"
reference "$E2E_WORK/$board" "$E2E_TMP/dump1.png"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/dump1.png" ||
  fail "the rewritten lengths never showed"

# 2. Truncation and a first half written at second S, the rest within the same second.
cp "$E2E_WORK/$board" "$E2E_TMP/before.lengths"
fake_dump 2 --drift 1 "$E2E_TMP/before.lengths"
final=$E2E_TMP/before.lengths
half=5 # fewer lines than the table shows, so the unwritten rest is on screen too
second=$(($(date +%s) + 100))
head -n "$half" "$final" >"$E2E_WORK/$board"
touch -d "@$second.100000000" "$E2E_WORK/$board"
e2e_poll "$E2E_DEADLINE" differs_from "$E2E_TMP/dump1.png" ||
  fail "the half-written dump never showed"
cat "$final" >"$E2E_WORK/$board"
touch -d "@$second.700000000" "$E2E_WORK/$board"
reference "$final" "$E2E_TMP/dump2.png"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/dump2.png" ||
  fail "the rest of a dump finished within the same second never showed"

# 3. A new signal: the table is rebuilt with one more row.
fake_dump 3 --drift 0.2 --new-signal "$E2E_WORK/$board"
grep -q "^N\\$" "$E2E_WORK/$board" && [ "$(wc -l <"$E2E_WORK/$board")" -eq 180 ] ||
  fail "fake-dump did not add a signal"
reference "$E2E_WORK/$board" "$E2E_TMP/dump3.png"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/dump3.png" ||
  fail "the table was not rebuilt for the new signal"
echo "watch: ok"
