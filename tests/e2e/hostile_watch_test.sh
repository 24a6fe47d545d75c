# Under the running watcher, the lengths file is swapped for a directory, a FIFO, the
# endless character devices and 100 MB of random bytes, and is deleted: each is an alert
# that names the file (or nothing at all), never a hang. Swapped back, the final file shows
# exactly as a fresh netspan shows it; a failed File/Open of a name full of printf
# directives names it exactly and leaves it so.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths

# The watched path is a symbolic link, so that every swap is one atomic rename: netspan
# follows it and meets the thing it points at, and no poll can fall between a removal and
# a creation.
mkdir "$E2E_TMP/things"
things=$E2E_TMP/things
cp "$NETSPAN_FIXTURES/boards/$board" "$things/start.lengths"
# The final board: every length moved and one signal more, so both the in-place update and
# the reload have their part in showing it.
cp "$NETSPAN_FIXTURES/boards/$board" "$things/final.lengths"
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0 --seed 11 --drift 1 --new-signal \
  "$things/final.lengths" || fail "fake-dump could not write the final board"
cp "$NETSPAN_FIXTURES/boards/$board" "$things/probe.lengths"
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0 --seed 12 --drift 1 \
  "$things/probe.lengths" || fail "fake-dump could not write the probe board"
mkdir "$things/directory"
mkfifo "$things/fifo"
# A record in front of the noise makes its reading show: the table shrinks to that signal.
{ printf 'BEFORE_THE_NOISE 1\n'; head -c 100M /dev/urandom; } >"$things/random"
swap() {
  ln -sfn "$1" "$E2E_WORK/next.link"
  mv -T "$E2E_WORK/next.link" "$E2E_WORK/board.lengths"
}
swap "$things/start.lengths"

e2e_start
e2e_choose board.lengths
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
watched=$E2E_WIN

# shows_like REFERENCE: the watched window's signal table looks exactly like the picture.
shows_like() { e2e_looks_like "$watched" "$1" "${E2E_SIG_TABLE[@]}"; }
differs_from() { ! shows_like "$1"; }

# The probe board's time moves on until its lengths show: then the watcher is watching.
e2e_settled_shot "$watched" "$E2E_TMP/start.png" "${E2E_SIG_TABLE[@]}"
swap "$things/probe.lengths"
probe_time=$(date +%s)
_probe_shown() {
  probe_time=$((probe_time + 1))
  touch -d "@$probe_time" "$things/probe.lengths"
  differs_from "$E2E_TMP/start.png"
}
e2e_poll "$E2E_DEADLINE" _probe_shown || fail "the watcher never showed a rewritten file"
e2e_settled_shot "$watched" "$E2E_TMP/probe.png" "${E2E_SIG_TABLE[@]}"

# expect_alert WORDS [NAME]: an alert comes up whose text holds WORDS and the file's name.
expect_alert() {
  e2e_wait_alert
  e2e_expect_alert "${2:-board.lengths}" "$1" "${2:-board.lengths}"
}

# Each thing is an outage of its own, and its alert says why in words (what took the
# file's place, or that it is gone): a board swapped back in between ends the one before,
# and shows. The boards alternate, so that each one's showing is a change on screen.
good=start
for thing in directory fifo /dev/zero /dev/urandom; do
  echo "swapped in: $thing"
  case $thing in /*) swap "$thing" ;; *) swap "$things/$thing" ;; esac
  case $thing in
    directory) expect_alert Thisisafolder,notafile ;;
    *) expect_alert notaplainfilebutapipe,adeviceorasocket ;;
  esac
  e2e_dismiss_alert "$E2E_ALERT"
  swap "$things/$good.lengths"
  e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/$good.png" ||
    fail "the $good board swapped back after the $thing never showed"
  if [ "$good" = start ]; then good=probe; else good=start; fi
done

# Deleted: one alert for the whole outage; back before the alert is closed, it is read as
# usual.
rm "$E2E_WORK/board.lengths"
expect_alert Thefiledoesnotexist
swap "$things/start.lengths"
e2e_dismiss_alert "$E2E_ALERT"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/start.png" ||
  fail "the file put back after its deletion never showed"

# Random bytes stop the reading at their first bad token, long before their end.
swap "$things/random"
e2e_poll "$E2E_DEADLINE" differs_from "$E2E_TMP/start.png" ||
  fail "the record before the noise never showed"
swap "$things/final.lengths"

e2e_reference "$things/final.lengths" "$E2E_TMP/final.png" "${E2E_SIG_TABLE[@]}"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/final.png" ||
  fail "the final file never showed as a fresh netspan shows it"

# File/Open of a file without records, whose name is full of printf directives: the alert
# names it as it is, and the window stays as it was.
printf 'A word\n' >"$E2E_WORK/100%s%n.lengths"
e2e_focus "$watched"
xdotool key ctrl+o
e2e_choose '100%s%n.lengths'
expect_alert Couldnotreadsignals/lengthsfrom '100%s%n.lengths'
e2e_dismiss_alert "$E2E_ALERT"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/final.png" || fail "a failed File/Open changed the window"

peak=$(e2e_peak_kib)
echo "peak memory $peak KiB"
e2e_sanitized || [ "$peak" -lt $((100 * 1024)) ] ||
  fail "netspan held $peak KiB after 100 MB of random bytes it never needed to read"
e2e_close_ends "$watched" "the watched window"
echo "hostile watch: ok"
