# A first file without a single record (empty, or a first line that is not a name and a
# number) ends netspan after an alert that names the file, before any main window.
. "$(dirname "$0")/lib.sh"

for name in empty.lengths malformed.lengths; do
  cp "$NETSPAN_FIXTURES/e2e/$name" "$E2E_WORK/"
done

known=() # the windows each run is expected to show: its chooser and its alert
for name in empty.lengths malformed.lengths; do
  e2e_start
  e2e_choose "$name"
  e2e_wait_alert
  e2e_expect_alert "$name" Couldnotreadsignals/lengthsfrom"$name" formatoflines
  e2e_dismiss_ends "$name"
  known+=("$E2E_CHOOSER" "$E2E_ALERT")
done
shown=$(e2e_mapped | grep -vxF "$(printf '%s\n' "${known[@]}")")
[ -z "$shown" ] || fail "windows other than the choosers and the alerts were shown: $shown"
echo "bad files: ok"
