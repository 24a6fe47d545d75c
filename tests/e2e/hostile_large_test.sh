# Large files that are good lengths files all the same - a single line of 1,000,000
# records, a signal whose name is 10 MB long - open the main window, draw it, and close
# with status 0, holding memory in proportion to the file.
. "$(dirname "$0")/lib.sh"

python3 -c '
import sys
sys.stdout.write(" ".join("N%d %d" % (i, i) for i in range(1000000)) + "\n")' \
  >"$E2E_WORK/million.lengths"
{ head -c 10M /dev/zero | tr '\0' N; printf ' 12.5\nB 2\n'; } >"$E2E_WORK/long-name.lengths"

# The chooser can stay mapped while netspan reads a large file, so the main window is told
# apart by its name alone. Waits until it is drawn, or netspan has ended.
wait_main() {
  _main_drawn_or_gone() {
    _e2e_exited && return 0
    E2E_WIN=$(e2e_search --all --onlyvisible --pid "$E2E_PID" \
      --name "^$(e2e_regex "$NETSPAN_BIN")\$" | head -n1)
    [ -n "$E2E_WIN" ] && e2e_shot "$E2E_WIN" "$E2E_TMP/drawn.png" 2>/dev/null &&
      [ "$(identify -format %k "$E2E_TMP/drawn.png")" -gt 1 ]
  }
  e2e_poll "$E2E_DEADLINE" _main_drawn_or_gone ||
    fail "$1: no main window drawn; shown: $(e2e_window_names)"
  if _e2e_exited; then
    wait "$E2E_PID"
    fail "$1: netspan ended with status $? instead of showing the file:" \
      "$(tail -n5 "$E2E_TMP"/netspan.*.log | grep -v '^==>')"
  fi
}

# Each row is a few FLTK widgets with their labels, some 650 bytes in all: a bound of 64
# bytes of memory per byte of the file leaves room, and still catches a copy per record.
for name in million.lengths long-name.lengths; do
  e2e_start
  e2e_choose "$name"
  E2E_DEADLINE=60 wait_main "$name"
  # Whatever a draw could break has happened once the picture holds still.
  e2e_settled_shot "$E2E_WIN" "$E2E_TMP/$name.png"
  _e2e_exited && fail "$name: netspan ended while drawing its window"
  size=$(stat -c %s "$E2E_WORK/$name")
  peak=$(e2e_peak_kib)
  echo "$name: $size bytes, peak memory $peak KiB"
  e2e_sanitized || [ "$peak" -le $((64 * size / 1024 + 64 * 1024)) ] ||
    fail "$name: netspan held $peak KiB for a file of $size bytes"
  E2E_DEADLINE=60 e2e_close_ends "$E2E_WIN" "$name"
done
echo "hostile large: ok"
