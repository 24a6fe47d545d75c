#!/bin/bash
# How long a finished dump takes to show: the real netspan under Xvfb, a lengths file
# written and closed, and the time until the window's pixels change, taken from X damage
# events by netspan_damage_timer. Two netspan processes run side by side in the same X
# session, each on its own copy of the file, and take their trials in turn: one as
# shipped (kernel file events, with the timer as fallback), one with inotify taken away by
# a preloaded shim, so that it runs on the timer's polls alone as it would on a system
# without inotify. Same binary, same build, same load.
#
# Run by `make bench` under tests/with-xvfb. Needs NETSPAN_BIN, NETSPAN_DAMAGE_TIMER and
# NETSPAN_NO_INOTIFY (paths); LATENCY_TRIALS (default 100) and LATENCY_OUT (table file).
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${NETSPAN_DAMAGE_TIMER:?NETSPAN_DAMAGE_TIMER must name netspan_damage_timer}"
: "${NETSPAN_NO_INOTIFY:?NETSPAN_NO_INOTIFY must name the no-inotify shim}"
export NETSPAN_FIXTURES=${NETSPAN_FIXTURES:-$here/../tests/fixtures}
. "$here/../tests/e2e/lib.sh"
E2E_DEADLINE=60 # a 20,000-signal start-up takes a while on a loaded machine
trials=${LATENCY_TRIALS:-100}
out=${LATENCY_OUT:-/dev/null}
# LATENCY_NICE=-10 (say) runs both netspans at that niceness, to see netspan's own
# latency apart from what other work on a busy machine adds; unset, they run as started.
priority=()
[ -z "${LATENCY_NICE:-}" ] || priority=(nice -n "$LATENCY_NICE")
case $NETSPAN_NO_INOTIFY in /*) ;; *) NETSPAN_NO_INOTIFY=$PWD/$NETSPAN_NO_INOTIFY ;; esac

# inotify_fds PID: how many inotify descriptors the process holds.
inotify_fds() {
  local n=0 fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] && n=$((n + 1))
  done
  echo "$n"
}

# watch MODE [COMMAND...]: starts netspan on MODE/board.lengths; sets WIN and PID.
watch() {
  local mode=$1
  shift
  e2e_start "$@"
  e2e_choose "$mode/board.lengths"
  e2e_wait_window 'netspan$'
  WIN=$E2E_WIN
  PID=$E2E_PID
}

# quit WINDOW PID: ends one netspan the way a user does, with File/Quit's key.
quit() {
  E2E_PID=$2
  e2e_focus "$1"
  xdotool key ctrl+q
  e2e_wait_exit
}

# measure SIGNALS FILE_A FILE_B: both paths at one file size; prints two table rows.
measure() {
  local n=$1 mode
  for mode in events poll; do
    mkdir -p "$E2E_WORK/$mode"
    cp "$2" "$E2E_WORK/$mode/board.lengths"
  done
  watch events "${priority[@]}" "$NETSPAN_BIN"
  local events_win=$WIN events_pid=$PID
  watch poll "${priority[@]}" env LD_PRELOAD="$NETSPAN_NO_INOTIFY" "$NETSPAN_BIN"
  local poll_win=$WIN poll_pid=$PID
  [ "$(inotify_fds "$events_pid")" -eq 1 ] || fail "the event-path netspan holds no inotify descriptor"
  [ "$(inotify_fds "$poll_pid")" -eq 0 ] || fail "the poll-path netspan still has inotify"
  # Side by side, not stacked: a covered window's drawing reaches no pixel.
  xdotool windowmove "$poll_win" 640 0
  _apart() { [ "$(e2e_geometry "$poll_win" | cut -d' ' -f1)" -ge 600 ]; }
  e2e_poll "$E2E_DEADLINE" _apart || fail "could not move the poll-path window aside"

  "$NETSPAN_DAMAGE_TIMER" "$trials" "$E2E_TMP/samples-$n.txt" \
    events "$events_win" "$E2E_WORK/events/board.lengths" "$3" "$2" \
    poll "$poll_win" "$E2E_WORK/poll/board.lengths" "$3" "$2" >"$E2E_TMP/stats-$n.txt" ||
    fail "timing at $n signals failed"
  quit "$events_win" "$events_pid"
  quit "$poll_win" "$poll_pid"
  local label median p90 worst count
  while read -r label median p90 worst count; do
    printf '| %6s | %-17s | %9s | %9s | %9s | %6s |\n' "$n" \
      "$([ "$label" = events ] && echo "file events" || echo "timer poll only")" \
      "$median" "$p90" "$worst" "$count"
  done <"$E2E_TMP/stats-$n.txt"
}

# A dump's two states: every length differs between them, so each trial changes every
# row on screen.
shift_lengths() { awk '{ printf "%s %.3f\n", $1, $2 + 0.25 }' "$1" >"$2"; }
board=$NETSPAN_FIXTURES/boards/a20-olinuxino-micro.lengths
cp "$board" "$E2E_TMP/a543"
shift_lengths "$board" "$E2E_TMP/b543"
# Other sizes are generated: N$1..N$n with lengths spread over 1..201 mm.
for n in ${LATENCY_SIZES:-543 20000}; do
  [ -e "$E2E_TMP/a$n" ] && continue
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "N$%d %.3f\n", i, 1 + (i * 7919 % 200000) / 1000 }' \
    >"$E2E_TMP/a$n"
  shift_lengths "$E2E_TMP/a$n" "$E2E_TMP/b$n"
done

# Rows go to a file, not down a pipe: a pipe would run measure in a subshell, out of
# reach of lib.sh's clean-up when a step fails.
table=$E2E_TMP/table.md
{
  echo "Dump closed -> new lengths on screen ($trials trials each; $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) at the start)"
  echo
  echo "| signals | path              | median ms |   p90 ms  | worst ms  | trials |"
  echo "|--------:|-------------------|----------:|----------:|----------:|-------:|"
} >"$table"
for n in ${LATENCY_SIZES:-543 20000}; do
  measure "$n" "$E2E_TMP/a$n" "$E2E_TMP/b$n" >>"$table"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >>"$table"
cat "$table"
[ "$out" = /dev/null ] || cp "$table" "$out"
