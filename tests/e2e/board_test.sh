# A real board opens the 400x500 main window titled with the program's path; resizing the
# window keeps the column split the user dragged; closing it ends netspan with status 0.
. "$(dirname "$0")/lib.sh"

board=feather-rp2040.lengths
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
header_y=28 # a pixel row inside the column headers, above their text

# Sets left, mid and right to the x positions of the dark edge lines in a header pixel
# row: the last three are the selection table's left frame and the right edges of its two
# header cells.
read_edges() {
  e2e_shot "$main" "$E2E_TMP/edges.png" 0 "$header_y" "$(e2e_geometry "$main" | cut -d' ' -f3)" 1
  read -r left mid right < <(e2e_pixels "$E2E_TMP/edges.png" 0 |
    awk '$2 == "#555555" { print $1 }' | tail -n3 | xargs)
}

# edges_near LEFT MID RIGHT: the edges are there, give or take a pixel where a float ratio
# is rounded.
edges_near() {
  read_edges
  [ "$left" = "$1" ] && [ "$right" = "$3" ] && [ $((mid - $2)) -ge -1 ] && [ $((mid - $2)) -le 1 ]
}

edges_moved_from() {
  read_edges
  [ "$left $mid $right" != "$1" ]
}

# Started by its absolute path, the title is that path.
e2e_start "$NETSPAN_BIN"
e2e_choose "$board"
e2e_wait_window "^$(e2e_regex "$NETSPAN_BIN")\$"
main=$E2E_WIN
title=$(e2e_window_name "$main")
[ "$title" = "$NETSPAN_BIN" ] || fail "main window titled '$title', expected '$NETSPAN_BIN'"
read -r _ _ w h < <(e2e_geometry "$main")
[ "$w x $h" = "400 x 500" ] || fail "main window is $w x $h, expected 400 x 500"

# At 400 x 500 the selection table starts at x 220 and is 180 wide, halved into columns of
# 89 and 89 inside its frame.
e2e_poll "$E2E_DEADLINE" edges_near 220 309 398 ||
  fail "selection table header edges at $left $mid $right, expected 220 309 398"

# Drag the selection table's column border 50 pixels to the left: a new split. The drag
# has a single motion, so the first change on the screen is its whole effect.
e2e_mouse "$main" 309 37 mousedown 1
e2e_mouse "$main" 259 37
e2e_poll "$E2E_DEADLINE" edges_moved_from "220 309 398" ||
  fail "dragging the selection table's column border changed nothing"
e2e_mouse "$main" 259 37 mouseup 1
col0=$((mid - left))
[ "$left" -eq 220 ] && [ "$right" -eq 398 ] && [ "$col0" -lt 60 ] ||
  fail "dragging the column border gave edges $left $mid $right"

# Doubling the width doubles both tables; the selection table keeps the dragged ratio.
e2e_resize "$main" 800 600
want_mid=$((440 + 2 * col0 - 1))
e2e_poll "$E2E_DEADLINE" edges_near 440 "$want_mid" 798 ||
  fail "after resizing to 800 x 600 the selection table header edges are $left $mid $right," \
    "expected 440 $want_mid 798 (column 0 was $col0 of 180 pixels)"
e2e_close_ends "$main" "the main window"

# Started through PATH by its bare name, the title is "./netspan".
mkdir "$E2E_TMP/bin"
ln -s "$NETSPAN_BIN" "$E2E_TMP/bin/netspan"
e2e_start env PATH="$E2E_TMP/bin:$PATH" netspan
e2e_choose "$board"
e2e_wait_window '^\./netspan$'
title=$(e2e_window_name "$E2E_WIN")
[ "$title" = ./netspan ] || fail "main window titled '$title', expected './netspan'"
e2e_close_ends "$E2E_WIN" "the main window started through PATH"
echo "board: ok"
