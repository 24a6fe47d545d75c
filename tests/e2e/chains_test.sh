# View/Signals through series parts on a board: the signal table lists chains instead of
# their member nets, a chain's length box tells its pieces, and switching it off brings
# every net back. Read from the screen (tesseract), driven by the keyboard.
. "$(dirname "$0")/lib.sh"

cp "$NETSPAN_FIXTURES/chains/chains9.kicad_pcb" "$E2E_WORK/"
e2e_start "$NETSPAN_BIN"
e2e_choose chains9.kicad_pcb
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
main=$E2E_WIN

# The names in rows 12 and 13, letters and digits only (tesseract reads an underscore
# as anything): TX_C_N and CLK_R as nets, POT_A and POT_B as chains.
names_at_12() { e2e_ocr "$main" 28 $((51 + 25 * 11)) 80 50 | tr -cd 'A-Za-z0-9'; }
toggle() {
  e2e_focus "$main"
  # View: GUI scheme, Lengths, Unit, then the toggle.
  xdotool key F2 Down Down Down Down Return
}
_names_are() { [ "$(names_at_12)" = "$1" ]; }

e2e_poll "$E2E_DEADLINE" _names_are TXCNCLKR || fail "nets before: $(names_at_12)"
toggle
e2e_poll "$E2E_DEADLINE" _names_are POTAPOTB || fail "chains not listed: $(names_at_12)"
# TX_P's length box: the chain's tooltip.
e2e_mouse "$main" 180 63
_tooltip() {
  import -window root "$E2E_TMP/tip.png"
  convert "$E2E_TMP/tip.png" -crop 400x200+0+0 -colorspace Gray -resize 300% "$E2E_TMP/tip.png"
  tesseract "$E2E_TMP/tip.png" - 2>/dev/null | grep -q "C1 span 2.000 mm"
}
e2e_poll "$E2E_DEADLINE" _tooltip || fail "no chain tooltip on TX_P's length"
toggle
e2e_poll "$E2E_DEADLINE" _names_are TXCNCLKR || fail "nets not back: $(names_at_12)"
xdotool key ctrl+q
e2e_wait_exit
[ "$E2E_STATUS" = 0 ] || fail "netspan ended with $E2E_STATUS"
echo "chains: ok"
