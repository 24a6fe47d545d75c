# The watcher on screen: a dump shows within a poll, a dump whose end lands in the same
# second as its truncation still ends showing the whole file, and a new signal rebuilds the
# table. "Shows the file" is judged against a second netspan started on the same content.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
fake_dump() { "$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0.01 --seed "$@"; }
table=(0 25 220 475) # the signal table, window-relative

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
watched=$E2E_WIN
watched_pid=$E2E_PID

# shows_like REFERENCE: the watched window's signal table looks exactly like the picture.
shows_like() {
  e2e_shot "$watched" "$E2E_TMP/now.png" "${table[@]}" && e2e_same "$1" "$E2E_TMP/now.png"
}
differs_from() { ! shows_like "$1"; }

# reference FILE OUT: a picture of the signal table of a fresh netspan showing FILE. It runs
# under another name, so that its window is told apart by its title.
mkdir "$E2E_TMP/ref"
ln -s "$NETSPAN_BIN" "$E2E_TMP/ref/netspan-reference"
reference() {
  cp "$1" "$E2E_WORK/reference.lengths"
  e2e_start "$E2E_TMP/ref/netspan-reference"
  e2e_choose reference.lengths
  e2e_wait_window 'netspan-reference$'
  e2e_settled_shot "$E2E_WIN" "$2" "${table[@]}"
  e2e_close "$E2E_WIN"
  e2e_wait_exit
  E2E_PID=$watched_pid
}

e2e_settled_shot "$watched" "$E2E_TMP/start.png" "${table[@]}"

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
