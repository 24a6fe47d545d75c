# A dump written in place, in pieces with pauses that several ticks of the timer fall into,
# is never shown half-written: every picture of the table taken while it is written shows
# either the file before or the whole new file. The file is made so that any half of it
# shows: twelve signals, each followed by a kilobyte of blank lines, so that all twelve
# rows are on screen and every piece of the dump holds at most one of them.
. "$(dirname "$0")/lib.sh"

board=$E2E_WORK/board.lengths
python3 -c '
for i in range(10, 22):
    print("SIGNAL_%d %d.%03d" % (i, i * 3, i * 37 % 1000))
    print(("%49s\n" % "") * 20, end="")
' >"$board"

e2e_start
e2e_choose board.lengths
e2e_wait_window 'netspan$'
watched=$E2E_WIN
table=(0 25 220 350) # the twelve rows and a little below
e2e_settled_shot "$watched" "$E2E_TMP/before.png" "${table[@]}"

# Every length moves; 24 pieces a quarter of a second apart make six seconds of writing,
# so about eighteen ticks fall inside it.
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --drift 1 --seed 8 --chunks 24 --pause 0.25 \
  "$board" &
writer=$!
E2E_PIDS+=("$writer")
# running PID: true until the process has ended (a zombie until it is waited for).
running() {
  local state=
  { read -r _ _ state _ <"/proc/$1/stat"; } 2>/dev/null
  [ -n "$state" ] && [ "$state" != Z ]
}
shots=0
while running "$writer"; do
  e2e_shot "$watched" "$E2E_TMP/during-$shots.png" "${table[@]}"
  shots=$((shots + 1))
done
wait "$writer" || fail "fake-dump failed"
kept=()
for pid in "${E2E_PIDS[@]}"; do [ "$pid" = "$writer" ] || kept+=("$pid"); done
E2E_PIDS=("${kept[@]}")
echo "$shots pictures taken while the dump was written"
[ "$shots" -ge 10 ] || fail "only $shots pictures during the dump: too few to tell"

e2e_reference "$board" "$E2E_TMP/after.png" "${table[@]}"
e2e_same "$E2E_TMP/before.png" "$E2E_TMP/after.png" && fail "the dump changed nothing on screen"
shows_after() { e2e_looks_like "$watched" "$E2E_TMP/after.png" "${table[@]}"; }
e2e_poll "$E2E_DEADLINE" shows_after || fail "the finished dump never showed"
for ((i = 0; i < shots; i++)); do
  e2e_same "$E2E_TMP/during-$i.png" "$E2E_TMP/before.png" ||
    e2e_same "$E2E_TMP/during-$i.png" "$E2E_TMP/after.png" ||
    fail "picture $i of $shots, taken during the dump, shows a half-written file"
done
e2e_close_ends "$watched" "the watched window"
echo "dump in place: ok"
