# A first file without a single record (empty, a first line that is not a name and a
# number, a schematic picked instead of its board) ends netspan after an alert that names
# the file, before any main window; for the schematic the alert says what it is.
. "$(dirname "$0")/lib.sh"

for name in empty.lengths malformed.lengths; do
  cp "$NETSPAN_FIXTURES/e2e/$name" "$E2E_WORK/"
done
printf '(kicad_sch (version 20230121) (generator eeschema)\n)\n' >"$E2E_WORK/amp.kicad_sch"
declare -A what=([amp.kicad_sch]=ThisisaKiCadschematic)

known=() # the windows each run is expected to show: its chooser and its alert
for name in empty.lengths malformed.lengths amp.kicad_sch; do
  e2e_start
  e2e_choose "$name"
  e2e_wait_alert
  e2e_expect_alert "$name" Couldnotreadsignals/lengthsfrom"$name" formatoflines ${what[$name]:-}
  e2e_dismiss_ends "$name"
  known+=("$E2E_CHOOSER" "$E2E_ALERT")
done
shown=$(e2e_mapped | grep -vxF "$(printf '%s\n' "${known[@]}")")
[ -z "$shown" ] || fail "windows other than the choosers and the alerts were shown: $shown"
echo "bad files: ok"
