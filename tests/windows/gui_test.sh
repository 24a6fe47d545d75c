# netspan.exe under wine on this test's own Xvfb: it starts, shows the KiCad board chosen in
# its file chooser, and a save of that board with a net's track moved appears in the table.
# "Appears" is judged against a second netspan.exe started on the saved board, picture
# against picture.
#   NETSPAN_EXE, WINE, WINEPREFIX, NETSPAN_FIXTURES; NETSPAN_SHOT: where to keep the last
#   picture (optional).
set -u
[ -f "${NETSPAN_EXE:-}" ] || { echo "SKIPPED: no ${NETSPAN_EXE:-netspan.exe} (make windows)"; exit 77; }
WINE="$(dirname "$0")/wine"
"$WINE" cmd /c exit 0 || exit $?
# wine's desktop process keeps the display it was started on: wait for the prefix's server
# of an earlier test to end, so this one starts on this test's Xvfb.
WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -w 2>/dev/null || wineserver -w 2>/dev/null
command -v xdotool >/dev/null && command -v import >/dev/null && command -v compare >/dev/null ||
  { echo "SKIPPED: xdotool or ImageMagick missing (tools/install-deps --windows)"; exit 77; }
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# e2e_search: xdotool's searches, never a failed one taken for "no such window".
. "$(dirname "$0")/../e2e/xsearch.sh"


# start DIR: netspan.exe in DIR, its chooser answered with board.kicad_pcb; WIN its main window.
start() {
  local before
  before=$(e2e_search --name 'netspan' | sort)
  (cd "$1" && exec "$WINE" "$NETSPAN_EXE" >"$1/out.log" 2>&1) &
  pids+=($!)
  local chooser=""
  for _ in $(seq 600); do
    chooser=$(e2e_search --name '^Load an eagle signal lengths file$' | head -1)
    [ -n "$chooser" ] && break
    sleep 0.1
  done
  [ -n "$chooser" ] || fail "no file chooser within 60 s: $(cat "$1/out.log")"
  sleep 0.5
  xdotool windowfocus --sync "$chooser" 2>/dev/null
  xdotool type --window "$chooser" --delay 20 "board.kicad_pcb"
  xdotool key --window "$chooser" Return
  WIN=""
  for _ in $(seq 300); do
    WIN=$(comm -13 <(echo "$before") <(e2e_search --name 'netspan' | sort) | head -1)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "no main window after choosing the file: $(cat "$1/out.log")"
}
# settled WIN OUT: a picture of the window once two in a row agree (drawing is done).
settled() {
  local last=""
  for _ in $(seq 50); do
    import -window "$1" "$2" 2>/dev/null || return 1
    if [ -n "$last" ] && [ "$(compare -metric AE "$2" "$last" null: 2>&1)" = "0" ]; then return 0; fi
    cp "$2" "$tmp/last.png"
    last=$tmp/last.png
    sleep 0.2
  done
  return 1
}
# same A B: the signal table's lengths look alike in both pictures (the keyboard focus, on
# a row's name, goes to the window started last).
lengths_of() { convert "$1" -crop 100x440+112+50 +repage "$2"; }
same() {
  lengths_of "$1" "$tmp/a.png" && lengths_of "$2" "$tmp/b.png" &&
    [ "$(compare -metric AE "$tmp/a.png" "$tmp/b.png" null: 2>&1)" = "0" ]
}

mkdir -p "$tmp/watched" "$tmp/reference"
cp "$NETSPAN_FIXTURES/kicad/vias4.kicad_pcb" "$tmp/watched/board.kicad_pcb"
touch -d @1000000000 "$tmp/watched/board.kicad_pcb"
start "$tmp/watched"
watched=$WIN
settled "$watched" "$tmp/first.png" || fail "the window never settled"

# The save: the first track of the first net starts 50 mm further out.
sed '0,/(segment (start \([0-9.]*\) \([0-9.]*\))/s//(segment (start -40 \2)/' \
  "$tmp/watched/board.kicad_pcb" >"$tmp/reference/board.kicad_pcb"
start "$tmp/reference"
settled "$WIN" "$tmp/expected.png" || fail "the reference window never settled"
same "$tmp/first.png" "$tmp/expected.png" && fail "the new lengths look like the old ones"
xdotool windowunmap "$WIN"

cp "$tmp/reference/board.kicad_pcb" "$tmp/watched/board.kicad_pcb"
shown=no
for _ in $(seq 50); do
  settled "$watched" "$tmp/now.png" && same "$tmp/now.png" "$tmp/expected.png" && { shown=yes; break; }
  sleep 0.2
done
[ -n "${NETSPAN_SHOT:-}" ] && cp "$tmp/now.png" "$NETSPAN_SHOT"
[ "$shown" = yes ] || fail "the rewritten lengths never showed"
echo "gui under wine: ok"
