# Signal names are shown as they are written: '@' starts no FLTK symbol and '&' makes no
# underlined shortcut, so the plain key "d" leaves the row of "R&D" alone.
. "$(dirname "$0")/lib.sh"

cp "$NETSPAN_FIXTURES/e2e/literal.lengths" "$E2E_WORK/"
e2e_start
e2e_choose literal.lengths
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
main=$E2E_WIN

# At 400 x 500 the name column spans x 1 to 109 and row i spans y 51 + 25 i to 75 + 25 i
# (frame, then the 25 pixel header); the names stand right-aligned in the light buttons,
# from x 17 on.
names=$(e2e_ocr "$main" 17 51 89 100 | grep . | xargs)
[ "$names" = 'GND@1 R&D @VCC A@B@C' ] ||
  fail "the signal table shows the names '$names', expected 'GND@1 R&D @VCC A@B@C'"

e2e_settled_shot "$main" "$E2E_TMP/rd-before.png" $(e2e_sig_row 1)
e2e_settled_shot "$main" "$E2E_TMP/sel1-before.png" $(e2e_sel_row 1)
e2e_settled_shot "$main" "$E2E_TMP/gnd-before.png" $(e2e_sig_row 0)

e2e_focus "$main"
xdotool key d
# Switching GND@1 on afterwards shows when netspan has handled the key: X delivers the
# key before the click, and the click visibly lights GND@1.
e2e_mouse "$main" $(e2e_light_at 0) click 1
gnd_changed() { ! e2e_looks_like "$main" "$E2E_TMP/gnd-before.png" $(e2e_sig_row 0); }
e2e_poll "$E2E_DEADLINE" gnd_changed || fail "clicking the light button of GND@1 changed nothing"

e2e_settled_shot "$main" "$E2E_TMP/rd-after.png" $(e2e_sig_row 1)
e2e_same "$E2E_TMP/rd-before.png" "$E2E_TMP/rd-after.png" ||
  fail "the key 'd' changed the row of R&D"
e2e_settled_shot "$main" "$E2E_TMP/sel1-after.png" $(e2e_sel_row 1)
e2e_same "$E2E_TMP/sel1-before.png" "$E2E_TMP/sel1-after.png" ||
  fail "the selection table holds a second signal after the key 'd' and one click"
echo "literal names: ok"
