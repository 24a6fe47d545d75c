# A board saved without one of its nets loses that net's row: netspan shows exactly what a
# fresh netspan shows for the saved board. The board is a real EAGLE board; its second net
# (in file order, so its row is on screen) is deleted, the file written in place.
. "$(dirname "$0")/lib.sh"

source_board=$NETSPAN_BOARDS/feather-rp2040.brd
[ -f "$source_board" ] || e2e_skip "$source_board is missing (the shared boards folder)"
board=$E2E_WORK/board.brd
cp "$source_board" "$board"

e2e_start
e2e_choose board.brd
e2e_wait_window 'netspan$'
watched=$E2E_WIN
e2e_settled_shot "$watched" "$E2E_TMP/before.png" "${E2E_SIG_TABLE[@]}"

# reference BOARD OUT: the signal table of a fresh netspan on the lengths of BOARD.
reference() {
  python3 "$NETSPAN_SOURCE/tools/brd-lengths" "$1" >"$E2E_TMP/reference.lengths" ||
    fail "brd-lengths failed on $1"
  e2e_reference "$E2E_TMP/reference.lengths" "$2" "${E2E_SIG_TABLE[@]}"
}
reference "$board" "$E2E_TMP/whole.png"
e2e_same "$E2E_TMP/whole.png" "$E2E_TMP/before.png" || fail "the board does not show as its lengths do"

python3 - "$board" "$E2E_TMP/saved.brd" <<'PY' || fail "no second net to remove"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
nets = list(re.finditer(r'<signal name="([^"]*)"[^>]*>.*?</signal>\n?', text, re.S))
if len(nets) < 3:
    sys.exit(1)
gone = nets[1]
print("removing net", gone.group(1))
open(sys.argv[2], "w", encoding="utf-8").write(text[:gone.start()] + text[gone.end():])
PY
reference "$E2E_TMP/saved.brd" "$E2E_TMP/saved.png"
e2e_same "$E2E_TMP/whole.png" "$E2E_TMP/saved.png" && fail "removing the net changed nothing on screen"
cat "$E2E_TMP/saved.brd" >"$board"

shows_saved() { e2e_looks_like "$watched" "$E2E_TMP/saved.png" "${E2E_SIG_TABLE[@]}"; }
e2e_poll "$E2E_DEADLINE" shows_saved || fail "the removed net's row never went"
e2e_close_ends "$watched" "the watched window"
echo "board net removed: ok"
