# The core's unit tests built for Windows (netspan_core_tests.exe), run under wine.
#   NETSPAN_CORE_TESTS_EXE, WINEPREFIX.
set -u
[ -f "$NETSPAN_CORE_TESTS_EXE" ] || { echo "SKIPPED: no $NETSPAN_CORE_TESTS_EXE (make windows)"; exit 77; }
exec "$(dirname "$0")/wine" "$NETSPAN_CORE_TESTS_EXE" --gtest_brief=1
