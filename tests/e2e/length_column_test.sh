# A narrowed length column never shows a wrong, believable number. Dragged to its clamp
# the column keeps every number whole (GND reads 912.14, never 12.14), in the standard and
# the plastic look and in a window shrunk to its least size; where a window is too small
# even so, the box shows the overflow mark, never some of the digits. Read on the pixels
# of the length boxes.
. "$(dirname "$0")/lib.sh"

board=a20-olinuxino-micro.lengths # GND 912.142 first; 543 signals: the scrollbar shows
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
grep -q '^GND 912.142$' "$E2E_WORK/$board" || fail "the board file is not the one this test knows"

# digits PNG ROW XMAX [X0]: "FIRST LAST WHITE" of the blue digits in table row ROW, left
# of XMAX (from X0): the first and last columns holding digit pixels anywhere in the row's
# height, and the run of white left of them in the row's middle. "none" without digits.
# A digit pixel is bright blue over grey (anti-aliased on plastic's shaded boxes too), not
# the dark frame of the current row.
digits() {
  convert "$1" -crop "x21+0+$((53 + 25 * $2))" +repage txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): .* #\([0-9A-F]\{6\}\).*/\1 \2 \3/p' |
    awk -v xmax="$3" -v x0="${4:-0}" '
      function hex(h) { return index("0123456789ABCDEF", substr(h, 1, 1)) * 16 + index("0123456789ABCDEF", substr(h, 2, 1)) - 17 }
      $1 >= x0 && $1 < xmax {
        red = hex(substr($3, 1, 2)); green = hex(substr($3, 3, 2)); blue = hex(substr($3, 5, 2))
        if ($2 == 10) c[$1] = $3
        if (red == green && blue >= 200 && blue - red >= 96) {
          if (first == "" || $1 < first) first = $1
          if (last == "" || $1 > last) last = $1
        }
      }
      END {
        if (first == "") { print "none"; exit }
        x = first - 1; white = 0
        while (c[x] == "FFFFFF") { x--; white++ }
        print first, last, white
      }'
}
# width FIRST LAST WHITE: how wide the digits are.
width() { echo $(($2 - $1 + 1)); }
# as_wide WIDTH WHOLE: the same digits; plastic's shaded boxes blend the glyphs' edges into
# another background, one pixel either way, while a cut number loses a digit (8 pixels).
as_wide() { [ "$1" -ge $(($2 - 2)) ] && [ "$1" -le $(($2 + 2)) ]; }

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_settled_shot "$main" "$E2E_TMP/start.png"
scrollbar=203 # the signal table's scrollbar begins here at 400 pixels
declare -a whole
for r in 0 1 2 3 4 5 6 7; do
  read -r -a d < <(digits "$E2E_TMP/start.png" $r $scrollbar)
  [ "${d[0]}" != none ] || fail "row $r shows no length at start"
  whole[$r]=$(width "${d[@]}")
done
echo "digit widths at start: ${whole[*]}"

# Drag the border between Name and Length as far right as it goes (past the scrollbar's
# edge, where the table still takes the drag). FLTK acts on the last motion it has read:
# wait for the picture to change before letting go.
e2e_mouse "$main" 102 37 mousedown 1
e2e_mouse "$main" 200 37
dragged() { e2e_shot "$main" "$E2E_TMP/now.png" && ! e2e_same "$E2E_TMP/start.png" "$E2E_TMP/now.png"; }
e2e_poll "$E2E_DEADLINE" dragged || fail "the drag changed nothing"
xdotool mouseup 1
e2e_mouse "$main" 300 300
e2e_settled_shot "$main" "$E2E_TMP/clamped.png"

# every_number_whole PNG XMAX WHAT: rows 0..7 show as many digit columns as at start.
every_number_whole() {
  local r
  for r in 0 1 2 3 4 5 6 7; do
    read -r -a d < <(digits "$1" $r "$2")
    [ "${d[0]}" != none ] || fail "$3: row $r shows no length"
    as_wide "$(width "${d[@]}")" "${whole[$r]}" ||
      fail "$3: row $r shows $(width "${d[@]}") pixels of digits, ${whole[$r]} at start (a cut number)"
  done
}
every_number_whole "$E2E_TMP/clamped.png" $scrollbar "dragged to the clamp"
# The clamp is tight: GND's number, the widest, fills its box but for the label margin.
read -r -a gnd < <(digits "$E2E_TMP/clamped.png" 0 $scrollbar)
[ "${gnd[2]}" -le 4 ] || fail "the drag stopped ${gnd[2]} pixels short of GND's number"
echo "clamped: GND's digits ${gnd[*]}"

# pick_scheme BEFORE KEYS...: picks a scheme from View/GUI scheme by keyboard until the
# window no longer looks like BEFORE (a pick is the same however often it is made).
pick_scheme() {
  local before=$1 try
  shift
  _picked() { e2e_shot "$main" "$E2E_TMP/now.png" && ! e2e_same "$before" "$E2E_TMP/now.png"; }
  for try in 1 2 3; do
    e2e_focus "$main"
    xdotool key F2 "$@"
    e2e_poll 3 _picked && return 0
    xdotool key Escape Escape
  done
  return 1
}

# Plastic draws another box frame; the column refits and the numbers stay whole.
pick_scheme "$E2E_TMP/clamped.png" Down Right Down Down Return || fail "picking Plastic changed nothing"
e2e_mouse "$main" 102 37 mousedown 1
e2e_mouse "$main" 200 37
xdotool mouseup 1
e2e_mouse "$main" 300 300
e2e_settled_shot "$main" "$E2E_TMP/plastic.png"
every_number_whole "$E2E_TMP/plastic.png" $scrollbar "plastic, at the clamp"
pick_scheme "$E2E_TMP/plastic.png" Down Right Return || fail "picking Standard changed nothing"

# The window at its least size: the names give way, the numbers stay whole.
e2e_resize "$main" 340 150
e2e_settled_shot "$main" "$E2E_TMP/least.png"
for r in 0 1 2; do
  read -r -a d < <(digits "$E2E_TMP/least.png" $r 175)
  [ "${d[0]}" != none ] || fail "least size: row $r shows no length"
  as_wide "$(width "${d[@]}")" "${whole[$r]}" ||
    fail "least size: row $r shows $(width "${d[@]}") pixels of digits, ${whole[$r]} at start"
done
e2e_close "$main"
e2e_wait_exit

# A number no window of this size can show whole: its boxes show the mark in both tables,
# and the numbers beside it stay whole.
printf 'GND 912.142\nHUGE 1e20\nVCC 268.818\n' >"$E2E_WORK/huge.lengths"
e2e_start
e2e_choose huge.lengths
e2e_wait_window 'netspan$'
main=$E2E_WIN
# The names gave way down to their lights, which stay whole at the left.
e2e_click "$main" 26 63
e2e_click "$main" 26 88
e2e_mouse "$main" 300 300
selected() {
  e2e_shot "$main" "$E2E_TMP/now.png" && [ "$(digits "$E2E_TMP/now.png" 1 400 221)" != none ]
}
e2e_poll "$E2E_DEADLINE" selected || fail "clicking two lights selected nothing"
e2e_settled_shot "$main" "$E2E_TMP/huge.png"
# mark_not_digits PNG ROW XMAX X0 WHAT: the box shows a short mark far from its left edge:
# 100000002004087734272.00 would fill the box and run out of it on the left.
mark_not_digits() {
  read -r -a d < <(digits "$1" "$2" "$3" "$4")
  [ "${d[0]}" != none ] || fail "$5: no mark"
  [ "$(width "${d[@]}")" -lt 40 ] && [ "${d[2]}" -gt 40 ] ||
    fail "$5: $(width "${d[@]}") pixels of blue with ${d[2]} white before them: digits, not the mark"
}
mark_not_digits "$E2E_TMP/huge.png" 1 220 0 "signal table"
mark_not_digits "$E2E_TMP/huge.png" 1 400 221 "selection table"
read -r -a d < <(digits "$E2E_TMP/huge.png" 0 220)
as_wide "$(width "${d[@]}")" "${whole[0]}" || fail "GND beside the mark: $(width "${d[@]}") pixels, ${whole[0]} whole"
read -r -a d < <(digits "$E2E_TMP/huge.png" 0 400 221)
as_wide "$(width "${d[@]}")" "${whole[0]}" || fail "GND selected beside the mark is cut"
e2e_close "$main"
e2e_wait_exit
echo "length column: ok"
