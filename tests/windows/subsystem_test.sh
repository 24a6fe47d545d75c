# netspan.exe is a Windows GUI program, so no console window comes with it, and
# netspan-lengths.exe a console program. A GUI program's failed assertion, with standard
# error given to it, says why there and ends, as a console program's does, rather than
# waiting on a message box nobody may see (run on this test's own Xvfb, where the box would
# show and wait).
#   NETSPAN_EXE, NETSPAN_LENGTHS_EXE, NETSPAN_GUI_STDERR_EXE, WINEPREFIX.
set -u
for exe in "${NETSPAN_EXE:-}" "${NETSPAN_LENGTHS_EXE:-}" "${NETSPAN_GUI_STDERR_EXE:-}"; do
  [ -f "$exe" ] || { echo "SKIPPED: no ${exe:-program} (make windows)"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }

# The subsystem field of a PE file's optional header: 2 GUI, 3 console.
subsystem() {
  local pe
  pe=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t u2 -j $((pe + 92)) -N 2 "$1" | tr -d ' '
}
[ "$(subsystem "$NETSPAN_EXE")" = 2 ] || fail "netspan.exe is not a GUI program"
[ "$(subsystem "$NETSPAN_LENGTHS_EXE")" = 3 ] || fail "netspan-lengths.exe is not a console program"
[ "$(subsystem "$NETSPAN_GUI_STDERR_EXE")" = 2 ] || fail "the probe is not a GUI program"

WINE="$(dirname "$0")/wine"
"$WINE" cmd /c exit 0 || exit $?
WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -w 2>/dev/null || wineserver -w 2>/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout 60 "$WINE" "$NETSPAN_GUI_STDERR_EXE" >"$out" 2>&1
rc=$?
if [ "$rc" = 124 ]; then
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null || wineserver -k 2>/dev/null
  fail "the failed assertion waited on a message box"
fi
[ "$rc" != 0 ] || fail "the failed assertion did not end the program: $(cat "$out")"
grep -q "before the assertion" "$out" || fail "standard error was lost: $(cat "$out")"
grep -q "the probe fails on purpose" "$out" || fail "no assertion message: $(cat "$out")"
echo "subsystems and standard error: ok (exit $rc)"
