# At the main window's first size, 400 x 500, names too long for the name column say that
# they are cut: an ellipsis where the head was, then whole characters - never the sliver of
# a letter beside the light, which read "DDR3_RST" as ")DR3_RST".
. "$(dirname "$0")/lib.sh"

cp "$NETSPAN_FIXTURES/e2e/cut-names.lengths" "$E2E_WORK/"
e2e_start
e2e_choose cut-names.lengths
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
main=$E2E_WIN

# The names' room in rows 0 to 3: right of the light (x 28 on), inside the button. Read
# as text, an ellipsis comes out as two or three dots.
names=$(e2e_ocr "$main" 28 51 80 100 | grep . | sed 's/\xe2\x80\xa6/.../g; s/\.\.*/…/g' | xargs)
expected='…R3_RST …ESET_N …adFid1) GND'
[ "$names" = "$expected" ] || fail "the signal table shows the names '$names', expected '$expected'"
e2e_close_ends "$main" cut-names.lengths
echo "cut names: ok"
