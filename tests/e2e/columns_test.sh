# With more rows than fit, the columns stand beside the vertical scrollbar: every length
# shows its last digit and its box's right edge, and nothing scrolls sideways, neither
# after Left and Home in the table nor after a round of schemes; the empty selection table
# grows no horizontal scrollbar.
. "$(dirname "$0")/lib.sh"

board=a20-olinuxino-micro.lengths # 543 signals: the vertical scrollbar shows
cp "$NETSPAN_FIXTURES/boards/$board" "$E2E_WORK/"
length_column=(110 51 110 449) # the signal table's length column, below its header
selection=(220 25 180 475)     # the selection table, header included
menu_bar=(0 0 400 25)

# lengths_whole PNG: in the pixel row through the middle of each of the first rows, the
# last blue digit of the length is followed by white and then by the right edge of its
# sunken box (#AAAAAA, #F5F5F5 in the standard scheme), all left of the scrollbar at x 203.
lengths_whole() {
  local r
  for r in 0 1 2 3 4 5 6 7; do
    e2e_pixels "$1" $((63 + 25 * r)) | awk -v row="$r" '
      $1 < 220 { c[$1] = $2
        red = substr($2, 2, 2); green = substr($2, 4, 2); blue = substr($2, 6, 2)
        if (blue == "FF" && red == green && red != "FF") last = $1 }
      END {
        if (last == "") { print "row " row ": no digits"; exit 1 }
        x = last + 1; white = 0
        while (c[x] == "#FFFFFF") { x++; white++ }
        if (white < 2 || c[x] != "#AAAAAA" || c[x + 1] != "#F5F5F5" || x + 1 >= 203) {
          print "row " row ": digits end at x " last ", then " white " white, then " c[x] " " c[x + 1] " at x " x
          exit 1
        }
      }' >&2 || return 1
  done
}

e2e_start
e2e_choose "$board"
e2e_wait_window 'netspan$'
main=$E2E_WIN
e2e_settled_shot "$main" "$E2E_TMP/start.png"
lengths_whole "$E2E_TMP/start.png" || fail "a length is cut at start"
e2e_settled_shot "$main" "$E2E_TMP/lengths.png" "${length_column[@]}"
e2e_settled_shot "$main" "$E2E_TMP/selection.png" "${selection[@]}"
e2e_settled_shot "$main" "$E2E_TMP/standard-menu.png" "${menu_bar[@]}"

# Plastic (a wider frame), a resize there, then Standard again, through View/GUI scheme.
menu_differs() {
  e2e_shot "$main" "$E2E_TMP/menu.png" "${menu_bar[@]}" && ! e2e_same "$E2E_TMP/standard-menu.png" "$E2E_TMP/menu.png"
}
menu_standard() {
  e2e_shot "$main" "$E2E_TMP/menu.png" "${menu_bar[@]}" && e2e_same "$E2E_TMP/standard-menu.png" "$E2E_TMP/menu.png"
}
e2e_focus "$main"
xdotool key F2 Down Right Down Down Return
e2e_poll "$E2E_DEADLINE" menu_differs || fail "picking Plastic changed nothing"
e2e_resize "$main" 440 500
e2e_resize "$main" 400 500
e2e_focus "$main"
xdotool key F2 Down Right Return
e2e_poll "$E2E_DEADLINE" menu_standard || fail "picking Standard did not bring the standard look back"
e2e_settled_shot "$main" "$E2E_TMP/after-schemes.png"
lengths_whole "$E2E_TMP/after-schemes.png" || fail "a length is cut after Plastic and back"
e2e_settled_shot "$main" "$E2E_TMP/now.png" "${length_column[@]}"
e2e_same "$E2E_TMP/lengths.png" "$E2E_TMP/now.png" || fail "the length column moved after Plastic and back"
e2e_settled_shot "$main" "$E2E_TMP/now.png" "${selection[@]}"
e2e_same "$E2E_TMP/selection.png" "$E2E_TMP/now.png" ||
  fail "the empty selection table looks different after Plastic and back"

# Left and Home in the signal table, which a click on a length gives the keys; then a
# click on the first light, which X delivers after the keys: once the selection table
# shows its row, netspan has handled them.
e2e_click "$main" 160 200
xdotool key Left Home Left
e2e_click "$main" 60 63
selection_changed() {
  e2e_shot "$main" "$E2E_TMP/now.png" "${selection[@]}" && ! e2e_same "$E2E_TMP/selection.png" "$E2E_TMP/now.png"
}
e2e_poll "$E2E_DEADLINE" selection_changed || fail "clicking the first light selected nothing"
e2e_settled_shot "$main" "$E2E_TMP/after-keys.png"
lengths_whole "$E2E_TMP/after-keys.png" || fail "a length is cut after Left and Home"
e2e_settled_shot "$main" "$E2E_TMP/now.png" "${length_column[@]}"
e2e_same "$E2E_TMP/lengths.png" "$E2E_TMP/now.png" || fail "the length column moved after Left and Home"
e2e_close "$main"
e2e_wait_exit
echo "columns: ok"
