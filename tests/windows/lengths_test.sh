# netspan-lengths.exe under wine prints byte for byte what the Linux build prints, and exits
# alike, on every board at hand and for every rule, the parts table, the rule check, the
# delays and the chains through series parts.
#   NETSPAN_LENGTHS (Linux), NETSPAN_LENGTHS_EXE, WINEPREFIX, NETSPAN_BOARDS, NETSPAN_FIXTURES,
#   NETSPAN_KICAD_DEMOS.
set -u
here=$(dirname "$0")
[ -f "$NETSPAN_LENGTHS_EXE" ] || { echo "SKIPPED: no $NETSPAN_LENGTHS_EXE (make windows)"; exit 77; }
"$here/wine" cmd /c exit 0 || exit $?
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
boards=()
while IFS= read -r b; do boards+=("$b"); done < <(
  find "$NETSPAN_BOARDS" "$NETSPAN_KICAD_DEMOS" "$NETSPAN_FIXTURES" \
    \( -name '*.kicad_pcb' -o -name '*.brd' \) -type f 2>/dev/null | sort)
[ ${#boards[@]} -gt 0 ] || { echo "SKIPPED: no boards"; exit 77; }
runs=0 differ=0 printed=0
# Every run of one kind goes into one Windows batch file, so wine starts cmd once per kind
# and each board costs a process start, no more.
options=("" "--rule kicad6" "--rule kicad8" "--rule kicad9" "--rule kicad10" "--rule tracks"
         "--parts" "--check" "--delay" "--delay --parts" "--chains" "--chains --parts")
for o in "${options[@]}"; do
  key=$(echo "x$o" | tr -c 'a-z0-9\n' _)
  : >"$tmp/$key.bat"
  i=0
  for b in "${boards[@]}"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    "$NETSPAN_LENGTHS" $o "$b" >"$tmp/$key.$i.linux" 2>/dev/null
    echo $? >"$tmp/$key.$i.linux-rc"
    printf '@"%s" %s "%s" >"%s" 2>nul\r\n@echo %%ERRORLEVEL%% >"%s"\r\n' \
      "Z:${NETSPAN_LENGTHS_EXE//\//\\}" "$o" "Z:${b//\//\\}" \
      "Z:${tmp//\//\\}\\$key.$i.windows" "Z:${tmp//\//\\}\\$key.$i.windows-rc" >>"$tmp/$key.bat"
  done
  "$here/wine" cmd /c "Z:${tmp//\//\\}\\$key.bat" >/dev/null 2>&1
  i=0
  for b in "${boards[@]}"; do
    i=$((i + 1))
    runs=$((runs + 1))
    # A run that printed nothing where Linux printed something, or exited otherwise, is run
    # once more on its own: under a loaded machine wine now and then starts a program that
    # never runs (1 run in several hundred, its batch's other runs fine; a --check that
    # passes prints nothing, so only its exit status shows it). A second such run counts as
    # a difference.
    windows_rc=$(tr -d ' \r' <"$tmp/$key.$i.windows-rc" 2>/dev/null)
    if [ ! -s "$tmp/$key.$i.windows" ] &&
      { [ -s "$tmp/$key.$i.linux" ] || [ "$(cat "$tmp/$key.$i.linux-rc")" != "$windows_rc" ]; }; then
      echo "RUN AGAIN (wine printed nothing): netspan-lengths $o $b"
      printf '@"%s" %s "%s" >"%s" 2>nul\r\n@echo %%ERRORLEVEL%% >"%s"\r\n' \
        "Z:${NETSPAN_LENGTHS_EXE//\//\\}" "$o" "Z:${b//\//\\}" \
        "Z:${tmp//\//\\}\\$key.$i.windows" "Z:${tmp//\//\\}\\$key.$i.windows-rc" >"$tmp/again.bat"
      "$here/wine" cmd /c "Z:${tmp//\//\\}\\again.bat" >/dev/null 2>&1
    fi
    [ -s "$tmp/$key.$i.windows" ] && printed=$((printed + 1))
    if ! cmp -s "$tmp/$key.$i.linux" "$tmp/$key.$i.windows"; then
      differ=$((differ + 1))
      echo "DIFFERS: netspan-lengths $o $b"
      diff "$tmp/$key.$i.linux" "$tmp/$key.$i.windows" | head -5
    elif [ "$(cat "$tmp/$key.$i.linux-rc")" != "$(tr -d ' \r' <"$tmp/$key.$i.windows-rc")" ]; then
      differ=$((differ + 1))
      echo "EXIT STATUS DIFFERS: netspan-lengths $o $b"
    fi
  done
done
echo "netspan-lengths.exe against netspan-lengths: ${#boards[@]} boards, $runs runs" \
  "($printed with output), $differ differ"
[ "$differ" -eq 0 ]
