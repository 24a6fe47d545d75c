# Cancelling the first file chooser ends netspan after one alert, before any main window.
. "$(dirname "$0")/lib.sh"

e2e_start
e2e_cancel_chooser
e2e_wait_alert
text=$(e2e_ocr "$E2E_ALERT")
grep -qi 'missing file name' <<<"$text" || fail "alert does not read 'Missing file name...': $text"
e2e_dismiss_ends "a cancelled chooser"
shown=$(e2e_mapped | grep -vx -e "$E2E_CHOOSER" -e "$E2E_ALERT")
[ -z "$shown" ] || fail "windows other than the chooser and the alert were shown: $shown"
echo "cancel: ok"
