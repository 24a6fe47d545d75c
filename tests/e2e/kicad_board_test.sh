# A KiCad board picked in the chooser: netspan shows its nets exactly as a lengths file made
# from it by tools/kicad-lengths shows them, and a save that moves one track relabels that
# net's row and nothing else. The board is a demo from Debian's kicad-demos (KiCad 6).
. "$(dirname "$0")/lib.sh"

demo=/usr/share/kicad/demos/pic_programmer/pic_programmer.kicad_pcb
[ -f "$demo" ] || e2e_skip "$demo is missing (Debian package kicad-demos)"
board=$E2E_WORK/board.kicad_pcb
cp "$demo" "$board"
table=("${E2E_SIG_TABLE[@]}")

e2e_start
e2e_choose board.kicad_pcb
e2e_wait_window 'netspan$'
watched=$E2E_WIN

shows_like() { e2e_looks_like "$watched" "$1" "${table[@]}"; }

# reference BOARD OUT: a picture of the signal table of a second netspan showing the lengths
# file that the independent reference computes for BOARD.
reference() {
  python3 "$NETSPAN_SOURCE/tools/kicad-lengths" "$1" >"$E2E_TMP/reference.lengths" ||
    fail "kicad-lengths failed on $1"
  e2e_reference "$E2E_TMP/reference.lengths" "$2" "${table[@]}"
}

reference "$board" "$E2E_TMP/nets.png"
e2e_settled_shot "$watched" "$E2E_TMP/before.png" "${table[@]}"
e2e_same "$E2E_TMP/nets.png" "$E2E_TMP/before.png" ||
  fail "the board's nets differ from what kicad-lengths gives for it"

# Move one track of net 3 (Net-(C2-Pad1), the third row): its end goes 5 mm down. The save
# is atomic, as KiCad's: written beside the board, then renamed over it.
python3 - "$board" "$E2E_WORK/.board.saving" <<'PY' || fail "no track of net 3 to move"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
track = re.compile(r"\(segment \(start [-\d.]+ [-\d.]+\) \(end ([-\d.]+) ([-\d.]+)\)[^\n]*\(net 3\)")
m = track.search(text)
if not m:
    sys.exit(1)
moved = "%s %.4f" % (m.group(1), float(m.group(2)) + 5)
text = text[:m.start(1)] + moved + text[m.end(2):]
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
cp "$E2E_WORK/.board.saving" "$E2E_TMP/moved.kicad_pcb"
mv "$E2E_WORK/.board.saving" "$board"
reference "$E2E_TMP/moved.kicad_pcb" "$E2E_TMP/moved.png"
e2e_same "$E2E_TMP/nets.png" "$E2E_TMP/moved.png" && fail "moving the track changed no length"
e2e_poll "$E2E_DEADLINE" shows_like "$E2E_TMP/moved.png" ||
  fail "the moved track never showed"

# Everything that changed on screen lies in one row: the third, the net of the track.
compare "$E2E_TMP/before.png" "$E2E_TMP/now.png" -compose src -highlight-color white \
  -lowlight-color black "$E2E_TMP/diff.png" 2>/dev/null
read -r w h x y < <(convert "$E2E_TMP/diff.png" -format '%@' info: | tr 'x+' '  ')
y=$((y + table[1])) # window-relative, as the rows are
echo "changed: ${w}x${h} at $x,$y"
read -r _ row_y _ row_h < <(e2e_sig_row 2)
[ "$y" -ge "$row_y" ] && [ $((y + h)) -le $((row_y + row_h)) ] ||
  fail "the change spans ${w}x${h} at $x,$y, not the third row alone ($row_y to $((row_y + row_h)))"
echo "kicad board: ok"
