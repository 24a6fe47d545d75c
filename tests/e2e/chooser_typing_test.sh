# A path typed into the file chooser key by key arrives as typed. FLTK 1.3.8's chooser makes
# a relative path absolute at every key and puts the cursor back at the start, so the next
# key lands in front of the folder; this showed wherever the typed start had several
# completions (t: tests/ and tools/). The README's own example path, typed as a user does.
. "$(dirname "$0")/lib.sh"

example=tests/fixtures/boards/a20-olinuxino-micro.lengths
mkdir -p "$E2E_WORK/tests/fixtures/boards" "$E2E_WORK/tools" "$E2E_WORK/tests/fixtures/e2e"
cp "$NETSPAN_FIXTURES/boards/a20-olinuxino-micro.lengths" "$E2E_WORK/$example"
cp "$NETSPAN_FIXTURES/boards/feather-rp2040.lengths" "$E2E_WORK/tests/fixtures/boards/"

e2e_start
e2e_choose "$example"
# The chooser ends with the path as typed: the main window, no "choose an existing file"
# alert, no alert of a load that failed.
_main_or_alert() {
  local w
  local name
  for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$'); do
    name=$(e2e_window_name "$w") || continue
    case $name in
      "$NETSPAN_BIN") E2E_WIN=$w && outcome=main && return 0 ;;
      netspan) E2E_ALERT=$w && outcome=alert && return 0 ;;
    esac
  done
  return 1
}
e2e_poll "$E2E_DEADLINE" _main_or_alert ||
  fail "neither the main window nor an alert; shown: $(e2e_window_names)"
[ "$outcome" = main ] || fail "typing $example gave an alert: $(e2e_alert_text)"
e2e_wait_drawn "$E2E_WIN"
e2e_close_ends "$E2E_WIN" "$example"
echo "chooser typing: ok"
