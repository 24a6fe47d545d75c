# A first file without a single record (empty, a first line that is not a name and a
# number, a schematic picked instead of its board, a picture) ends netspan after an alert
# titled netspan that names the file and says why in words, before any main window. What
# a lengths file looks like is said only for files read as one.
. "$(dirname "$0")/lib.sh"

for name in empty.lengths malformed.lengths; do
  cp "$NETSPAN_FIXTURES/e2e/$name" "$E2E_WORK/"
done
printf '(kicad_sch (version 20230121) (generator eeschema)\n)\n' >"$E2E_WORK/amp.kicad_sch"
convert -size 8x8 xc:white "$E2E_WORK/board.png"
shape=Alengthsfilehasonesignalperline
declare -A what=([empty.lengths]="Thefileisempty. $shape"
  [malformed.lengths]="Line1:word $shape"
  [amp.kicad_sch]=ThisisaKiCadschematic,notaboard
  [board.png]=ThisisaPNGpicture,notaboardoralengthsfile)

known=() # the windows each run is expected to show: its chooser and its alert
for name in empty.lengths malformed.lengths amp.kicad_sch board.png; do
  e2e_start
  e2e_choose "$name"
  e2e_wait_alert
  # shellcheck disable=SC2086 # the words are meant to split
  e2e_expect_alert "$name" Couldnotreadsignals/lengthsfrom"$name" ${what[$name]}
  case $name in
    *.lengths) ;;
    *) grep -qF "$shape" <<<"$(e2e_alert_text)" && fail "$name: the alert explains lengths files" ;;
  esac
  e2e_dismiss_ends "$name"
  known+=("$E2E_CHOOSER" "$E2E_ALERT")
done
# A file outside the working directory keeps its whole path in the alert, not the chooser's
# "../" form of it; one that does not exist says so.
mkdir "$E2E_TMP/elsewhere"
printf 'A word\n' >"$E2E_TMP/elsewhere/outside.lengths"
for name in outside.lengths gone.lengths; do
  e2e_start
  e2e_choose "/$E2E_TMP/elsewhere/$name"
  e2e_wait_alert
  text=$(e2e_alert_text)
  echo "$name: alert reads: $text"
  grep -qF "from/tmp/" <<<"$text" || fail "$name: the alert does not show the whole path: $text"
  grep -qF ".." <<<"$text" && fail "$name: the alert climbs out of the working directory: $text"
  grep -qF "elsewhere/$name" <<<"$text" || fail "$name: the alert lacks the file's name: $text"
  case $name in gone.lengths) grep -qF Thefiledoesnotexist <<<"$text" || fail "$name: not said to be missing" ;; esac
  e2e_dismiss_ends "$name"
  known+=("$E2E_CHOOSER" "$E2E_ALERT")
done

shown=$(e2e_mapped | grep -vxF "$(printf '%s\n' "${known[@]}")")
[ -z "$shown" ] || fail "windows other than the choosers and the alerts were shown: $shown"
echo "bad files: ok"
