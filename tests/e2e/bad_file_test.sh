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
  # tesseract may break the line anywhere or mistake a quote, so compare without blanks
  # and without quotes.
  text=$(e2e_ocr "$E2E_ALERT" | tr -d " \n'\"‘’“”")
  echo "$name: alert reads: $text"
  for want in Couldnotreadsignals/lengthsfrom"$name" formatoflines ${what[$name]:-}; do
    grep -qiF -- "$want" <<<"$text" || fail "$name: the alert lacks '$want'"
  done
  e2e_dismiss_alert "$E2E_ALERT"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "$name: exit status $E2E_STATUS, expected 0"
  known+=("$E2E_CHOOSER" "$E2E_ALERT")
done
shown=$(e2e_mapped | grep -vxF "$(printf '%s\n' "${known[@]}")")
[ -z "$shown" ] || fail "windows other than the choosers and the alerts were shown: $shown"
echo "bad files: ok"
