# The watched file removed for a while and back: one alert, then silence while it stays
# missing, a File/Open chooser opened meanwhile takes typed input, the file put back shows
# beneath the chooser, and the file picked in it shows; a second outage alerts again.
. "$(dirname "$0")/lib.sh"

board=imx233-olinuxino-maxi.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
back=$E2E_TMP/back.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$back"
"$NETSPAN_SOURCE/tools/fake-dump" --quiet --once --pause 0 --seed 3 --drift 1 "$back" ||
  fail "fake-dump could not write the board put back"
cp "$NETSPAN_FIXTURES/boards/feather-rp2040.lengths" "$E2E_WORK/other.lengths"
e2e_reference "$back" "$E2E_TMP/back.png" "${E2E_SIG_TABLE[@]}"
e2e_reference "$E2E_WORK/other.lengths" "$E2E_TMP/other.png" "${E2E_SIG_TABLE[@]}"

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN

# alert_up: an alert box (a netspan window without a name) is shown.
alert_up() {
  local w name
  for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$'); do
    name=$(e2e_window_name "$w") || continue   # gone since: no window, not one without a name
    [ -z "$name" ] && return 0
  done
  return 1
}
# quiet WHAT: no alert comes up for a second or two, several ticks of the watcher.
quiet() {
  if e2e_poll 2 alert_up; then fail "$1: an alert came up again"; fi
}
shows() { e2e_looks_like "$main" "$1" "${E2E_SIG_TABLE[@]}"; }

rm "$E2E_WORK/$board"
e2e_wait_alert
e2e_dismiss_alert "$E2E_ALERT"
quiet "the file still missing"

# File/Open while the file is missing: the chooser takes what is typed, ticks or not.
e2e_focus "$main"
xdotool key ctrl+o
e2e_wait_window "^$CHOOSER_TITLE\$"
chooser=$E2E_WIN
# Out of the way of the main window, whose table is looked at beneath it.
xdotool windowmove "$chooser" 600 100
e2e_focus "$chooser"
xdotool key ctrl+a BackSpace
xdotool type --delay 20 oth
quiet "the chooser up, the file still missing"

# The file back, saved as an editor saves: the tables follow it beneath the chooser.
cp "$back" "$E2E_WORK/.board.saving"
mv "$E2E_WORK/.board.saving" "$E2E_WORK/$board"
e2e_poll "$E2E_DEADLINE" shows "$E2E_TMP/back.png" || fail "the file put back never showed"

e2e_focus "$chooser"
xdotool type --delay 20 er.lengths
xdotool key Return
e2e_poll "$E2E_DEADLINE" shows "$E2E_TMP/other.png" ||
  fail "the file typed into the chooser never showed"
alert_up && fail "an alert is up after the File/Open"

# A second outage, of the file now watched, alerts again.
rm "$E2E_WORK/other.lengths"
e2e_wait_alert
e2e_dismiss_alert "$E2E_ALERT"
quiet "the second outage"
e2e_close_ends "$main" "the main window"
echo "missing file: ok"
