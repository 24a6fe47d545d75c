# The KiCad plugin inside the real PCB editor, installed by tools/install-kicad-plugin into a
# scratch HOME (or, with NETSPAN_PLUGIN_INSTALL=pcm, from its package for KiCad's Plugin
# and Content Manager, where that puts it): Debian's KiCad 6, or with NETSPAN_PLUGIN_KICAD=9
# KiCad 9 (unpacked by tools/install-kicad9, started through its run script,
# NETSPAN_KICAD9_RUN), or with NETSPAN_PLUGIN_KICAD=10 KiCad 10 from its root
# (kicad10_root.sh). "Write lengths now" writes the file that the plugin's own code writes
# for the saved board in the same KiCad, and tools/kicad-lengths for that KiCad's rule,
# leaving the board unmodified (no "*", nothing to undo); "Follow this board" rewrites it when
# an edit in the editor changes the lengths (everything deleted, then undone), writes it
# again when it is deleted, and stops when switched off; a folder that cannot take the file
# gives netspan's message, not a traceback; "Lengths file…" opens a folder whose name it is
# given, asks before it replaces a file that is no lengths file and refuses the board.
# Exits 77 (SKIPPED) without that KiCad's PCB editor or the demo boards.
. "$(dirname "$0")/lib.sh"

SOURCE=${NETSPAN_SOURCE:?NETSPAN_SOURCE must name the source tree}
KICAD=${NETSPAN_PLUGIN_KICAD:-6}
demo=/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb
[ -f "$demo" ] || e2e_skip "no kicad-demos board $demo"
case $KICAD in
  6)
    run=()
    if ! command -v pcbnew >/dev/null || ! /usr/bin/python3 -c 'import pcbnew' 2>/dev/null; then
      e2e_skip "no KiCad 6 PCB editor with pcbnew for /usr/bin/python3"
    fi
    ;;
  9)
    run=("${NETSPAN_KICAD9_RUN:-$SOURCE/build/kicad9/run}")
    [ -x "${run[0]}" ] || e2e_skip "no KiCad 9 run script ${run[0]} (make deps unpacks KiCad 9)"
    ;;
  10) . "$(dirname "$0")/kicad10_root.sh" ;;
  *) fail "NETSPAN_PLUGIN_KICAD must be 6, 9 or 10, not $KICAD" ;;
esac
plugin_source=${plugin_source:-$SOURCE}
version=$KICAD.0
E2E_DEADLINE=90   # the editor takes seconds to start on a busy machine

. "$(dirname "$0")/kicad_editor.sh"
export HOME=$E2E_TMP/home
kicad_fresh_settings "$version"
case ${NETSPAN_PLUGIN_INSTALL:-installer} in
  installer)
    (cd "$E2E_TMP" && "${run[@]}" "$plugin_source/tools/install-kicad-plugin") \
      >"$E2E_TMP/install.log" ||
      fail "install-kicad-plugin failed: $(cat "$E2E_TMP/install.log")"
    grep -q "kicad/$version/scripting/plugins/netspan_lengths" "$E2E_TMP/install.log" ||
      fail "install-kicad-plugin did not install for KiCad $version: $(cat "$E2E_TMP/install.log")"
    ;;
  pcm)
    # The package of `make pcm`, unpacked as KiCad's PCM unpacks it ("Install from File"):
    # the archive's plugins/ into the user's 3rdparty/plugins/<identifier, dots made
    # underscores>, where the editor finds it by itself.
    /usr/bin/python3 "$SOURCE/tools/pcm-package" --version 0 "$E2E_TMP/pcm" >"$E2E_TMP/install.log" ||
      fail "pcm-package failed: $(cat "$E2E_TMP/install.log")"
    third=$HOME/.local/share/kicad/$version/3rdparty
    /usr/bin/python3 - "$E2E_TMP"/pcm/netspan-kicad-plugin-0.zip "$third" <<'UNPACK' ||
import os, sys, zipfile
archive, third = zipfile.ZipFile(sys.argv[1]), sys.argv[2]
identifier = "netspan.lengths"
for entry in archive.infolist():
    parts = entry.filename.split("/")
    if entry.is_dir() or len(parts) < 2 or parts[0] not in ("plugins", "resources"):
        continue
    target = os.path.join(third, parts[0], identifier.replace(".", "_"), *parts[1:])
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(archive.read(entry))
UNPACK
      fail "unpacking the PCM package failed"
    [ -f "$third/plugins/netspan_lengths/__init__.py" ] || fail "no plugin in $third/plugins"
    ;;
  *) fail "NETSPAN_PLUGIN_INSTALL must be installer or pcm" ;;
esac

board=$E2E_WORK/board.kicad_pcb
out=$E2E_WORK/board.lengths
cp "$demo" "$board"
# What the plugin's code writes for the saved board, outside the editor, in the same KiCad,
# and what the independent reference computes by that KiCad's rule.
(cd "$plugin_source/kicad" && "${run[@]}" /usr/bin/python3 -m netspan_lengths "$board" \
   "$E2E_TMP/expected.lengths") >"$E2E_TMP/module.log" 2>&1 ||
  fail "python3 -m netspan_lengths failed: $(cat "$E2E_TMP/module.log")"
rule=$(cd "$plugin_source/kicad" && "${run[@]}" /usr/bin/python3 -c \
  'from netspan_lengths import lengths; print(lengths.running_rule())' 2>/dev/null | tail -n 1)
# KiCad 10's rule has no transcription there: its own DRC judges the plugin's numbers (the
# KiCad 10 oracle tests).
if [ "$rule" != kicad10 ]; then
  "$SOURCE/tools/kicad-lengths" --rule "$rule" "$board" >"$E2E_TMP/reference.lengths" ||
    fail "kicad-lengths --rule $rule failed"
  # The records, before the block that says where the file comes from.
  sed '/^# netspan lengths file$/,$d' "$E2E_TMP/expected.lengths" >"$E2E_TMP/records.lengths"
  cmp -s "$E2E_TMP/reference.lengths" "$E2E_TMP/records.lengths" ||
    fail "the plugin's file is not kicad-lengths --rule $rule's: $(diff "$E2E_TMP/reference.lengths" "$E2E_TMP/records.lengths" | head -n 5)"
fi
grep -qxF "board$(printf '\t')$board" "$E2E_TMP/expected.lengths" ||
  fail "the plugin's file does not name its board: $(tail -n 8 "$E2E_TMP/expected.lengths")"
sed 's/ [0-9.]*$/ 0.000/' "$E2E_TMP/expected.lengths" >"$E2E_TMP/deleted.lengths"

e2e_start "${run[@]}" pcbnew board.kicad_pcb
e2e_wait_window 'board — PCB Editor'
editor=$E2E_WIN
editor_pid=$E2E_PID

# toolbar_button ICON: clicks the plugin's toolbar button that shows ICON (write, follow),
# found in a picture of the editor's toolbar.
toolbar_button() {
  local strip=$E2E_TMP/toolbar.png icon=$E2E_TMP/$1.png found score x y
  e2e_shot "$editor" "$strip" 0 0 1280 70
  convert "$SOURCE/kicad/netspan_lengths/$1.png" -background '#f0f0f0' -flatten "$icon"
  found=$(compare -metric RMSE -subimage-search "$strip" "$icon" null: 2>&1)
  read -r score x y < <(sed 's/.*(\(.*\)) @ \([0-9]*\),\([0-9]*\).*/\1 \2 \3/' <<<"$found")
  awk -v s="$score" 'BEGIN { exit !(s < 0.05) }' ||
    fail "no toolbar button $1 on the editor's toolbar (best match: $found)"
  e2e_click "$editor" $((x + 12)) $((y + 12))
}

same_as() { cmp -s "$out" "$1"; }

netspan_dialog() { named netspan | head -n1; }

# answer_netspan REGEX: the plugin's message (a dialog named netspan) says REGEX; OK closes it.
answer_netspan() {
  local dialog text gx gy gw gh
  _dialog_shown() { dialog=$(netspan_dialog); [ -n "$dialog" ]; }
  e2e_poll "$E2E_DEADLINE" _dialog_shown || fail "no message from the plugin"
  e2e_wait_drawn "$dialog"
  text=$(e2e_ocr "$dialog" | tr '\n' ' ')
  grep -Eq "$1" <<<"$text" || fail "the message does not say /$1/: $text"
  read -r gx gy gw gh < <(e2e_geometry "$dialog")
  e2e_click "$dialog" $((gw / 2)) $((gh - 15))   # its OK button, the width of the dialog
  _closed() { [ -z "$(netspan_dialog)" ]; }
  e2e_poll 10 _closed || fail "the message did not close"
}

# --- Write lengths now ---------------------------------------------------------------
# Keys into a menu of an editor still busy loading can go astray (seen under a full parallel
# run): where no file came, the entry is asked once more; writing twice writes the same file.
plugin_entry 1
e2e_poll 10 same_as "$E2E_TMP/expected.lengths" || { [ -e "$out" ] || plugin_entry 1; }
e2e_poll 20 same_as "$E2E_TMP/expected.lengths" ||
  fail "Write lengths now: $(diff "$out" "$E2E_TMP/expected.lengths" 2>&1 | head -n 5)"
[ "$(stat -c %a "$out")" = 644 ] || fail "the lengths file's mode is $(stat -c %a "$out")"
e2e_poll 10 notice_says 'lengths written to' || fail "Write lengths now: no notice says so"
# Only reading the board: no "*" and no undo step, as KiCad's action plugin runner would leave.
unmodified "Write lengths now (its entry)"
toolbar_button write
sleep 1
unmodified "Write lengths now (its button)"
echo "write now: ok"

# --- Follow this board ---------------------------------------------------------------
# Switched on, it says so in the status bar: no message box to close.
plugin_entry 2
e2e_poll 20 notice_says 'follows this board' || fail "Follow: no notice says it follows"
e2e_poll 20 notice_gone || fail "Follow: the notice did not go by itself"
[ -z "$(netspan_dialog)" ] || fail "Follow: a message box came up"
unmodified "Follow this board"
e2e_poll 10 same_as "$E2E_TMP/expected.lengths" || fail "following: the file is not the board's"
rm "$out"
e2e_poll 10 same_as "$E2E_TMP/expected.lengths" || fail "following: the deleted file did not come back"
# Everything on the board deleted in the editor, then undone.
e2e_focus "$editor"
xdotool mousemove 1000 600 click 1
xdotool key ctrl+a Delete
e2e_poll 20 same_as "$E2E_TMP/deleted.lengths" ||
  fail "following: the deletion did not show: $(head -n 3 "$out")"
undo_offered || fail "Edit > Undo looks disabled after a deletion: the probe is blind"
xdotool key ctrl+z
e2e_poll 20 same_as "$E2E_TMP/expected.lengths" || fail "following: the undo did not show"
# Nothing changes now: the file stays as it is (no rewrite of the same text).
before=$(stat -c %Y.%i "$out")
sleep 2
[ "$(stat -c %Y.%i "$out")" = "$before" ] || fail "following rewrote a file whose board did not change"
echo "follow: ok"

# Its toolbar button this time; KiCad 6's and 10's toolbars are wider than the 1280 pixels
# of the screen and show the first of the two buttons only.
if [ "$KICAD" = 9 ]; then toolbar_button follow; else plugin_entry 2; fi
e2e_poll 20 notice_says 'no longer follows' || fail "Follow off: no notice says so"
[ -z "$(netspan_dialog)" ] || fail "Follow off: a message box came up"
rm "$out"
e2e_focus "$editor"
xdotool key ctrl+a Delete
sleep 3   # thirty checks of the follow timer: a timer still running would have written
[ ! -e "$out" ] || fail "the follow mode wrote after it was switched off"
echo "follow off: ok"

# --- a lengths file that cannot be written --------------------------------------------
mkdir "$out"   # a folder in the way: the rename fails, whoever runs the editor
toolbar_button write
answer_netspan 'could not write'
[ -z "$(ls -A "$out")" ] && [ -z "$(find "$E2E_WORK" -name '*.tmp')" ] ||
  fail "a failed write left files behind: $(find "$E2E_WORK")"
grep -q Traceback "$E2E_TMP"/netspan.*.log && fail "a traceback: $(cat "$E2E_TMP"/netspan.*.log)"
echo "unwritable: ok"

# --- "Lengths file…" pointed at files that are not lengths files ------------------------
# The dialog asks before it replaces a file that is not a lengths file (No keeps it, Yes
# replaces it), and never writes over the board.
chooser_title='Lengths file for netspan'
notes=$E2E_WORK/notes.txt
printf 'Route the clock first.\n' >"$notes"
cp "$board" "$E2E_TMP/board.before"
_chooser_gone() { [ -z "$(named "$chooser_title")" ]; }

# type_name NAME: NAME typed into the Lengths file dialog's name field (the dialog opens in
# the board's folder, and comes back after a file was turned down).
type_name() {
  local chooser
  _chooser_found() { chooser=$(named "$chooser_title" | head -n 1); [ -n "$chooser" ]; }
  e2e_poll 20 _chooser_found || fail "the Lengths file dialog is not shown"
  e2e_wait_drawn "$chooser"
  e2e_focus "$chooser"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# answer_netspan_key REGEX KEY: the plugin's message says REGEX; KEY answers it.
answer_netspan_key() {
  local dialog text
  _dialog_shown() { dialog=$(netspan_dialog); [ -n "$dialog" ]; }
  e2e_poll 20 _dialog_shown || fail "no message from the plugin"
  e2e_wait_drawn "$dialog"
  text=$(e2e_ocr "$dialog" | tr '\n' ' ')
  grep -Eq "$1" <<<"$text" || fail "the message does not say /$1/: $text"
  e2e_focus "$dialog"
  xdotool key "$2"
  _closed() { [ -z "$(netspan_dialog)" ]; }
  e2e_poll 10 _closed || fail "the message did not close"
}

# The name it offers is the folder in the way (above): Return opens that folder, as GTK's
# chooser does with a folder's name, and the plugin is asked nothing; Cancel leaves all as it was.
plugin_entry 3
_chooser_found() { chooser=$(named "$chooser_title" | head -n 1); [ -n "$chooser" ]; }
e2e_poll 20 _chooser_found || fail "the Lengths file dialog is not shown"
e2e_wait_drawn "$chooser"
e2e_focus "$chooser"
xdotool key Return
read -r _ _ chooser_w _ < <(e2e_geometry "$chooser")
_in_folder() {   # its path bar ends in the folder: "... work board.lengths"
  e2e_ocr "$chooser" 0 0 "$chooser_w" 100 | tr '\n' ' ' | grep -Eq 'work[^a-z]+board\.lengths'
}
e2e_poll 20 _in_folder ||
  fail "Return on the folder's name did not open it: $(e2e_ocr "$chooser" 0 0 "$chooser_w" 100)"
[ -z "$(netspan_dialog)" ] || fail "the folder's name brought a message"
xdotool key Escape
e2e_poll 10 _chooser_gone || fail "Cancel did not close the Lengths file dialog"
[ -z "$(ls -A "$out")" ] || fail "the folder's name left files in it: $(ls -A "$out")"

plugin_entry 3
type_name notes.txt
answer_netspan_key 'not a lengths file' Escape        # No
[ "$(cat "$notes")" = 'Route the clock first.' ] || fail "the notes were replaced after No"
type_name board.kicad_pcb
answer_netspan_key 'will not write .*board itself' Return
cmp -s "$board" "$E2E_TMP/board.before" || fail "the board was written over"
type_name notes.txt
answer_netspan_key 'not a lengths file' alt+y         # Yes
e2e_poll 10 _chooser_gone || fail "the Lengths file dialog came back after Yes"
out=$notes
# Everything is still deleted in the editor (follow off, above).
e2e_poll 20 same_as "$E2E_TMP/deleted.lengths" || fail "Yes did not replace the notes"
echo "lengths file dialog: ok"

# --- Quitting after a write ------------------------------------------------------------
# The board only read: the editor quits at once, asking nothing, and exits cleanly with the
# plugin's command handler taken off its frame (a segmentation fault at exit otherwise).
# A second editor on the board as it was, writing beside it again. The first one, its board
# changed, would answer SIGTERM by asking whether to save.
kill -KILL "$E2E_PID" 2>/dev/null; wait "$E2E_PID" 2>/dev/null
# KiCad 9 locks an open board with ~NAME.lck beside it, which a killed editor leaves behind:
# a new one would first ask whether to open the board all the same.
rm -f "$E2E_WORK"/~*.lck
cp "$demo" "$board"
rm -f "$HOME/.config/kicad/$version/netspan-lengths.json"
out=$E2E_WORK/board.lengths
rm -rf "$out"
e2e_start "${run[@]}" pcbnew board.kicad_pcb
e2e_wait_window 'board — PCB Editor'
editor=$E2E_WIN
editor_pid=$E2E_PID
toolbar_button write
e2e_poll 20 same_as "$E2E_TMP/expected.lengths" || fail "Write lengths now (second editor)"
unmodified "Write lengths now (second editor)"
e2e_focus "$editor"
xdotool key ctrl+q
_exited() { ! kill -0 "$E2E_PID" 2>/dev/null; }
e2e_poll 30 _exited || fail "the editor did not quit at ctrl+q: $(e2e_window_names)"
wait "$E2E_PID"
status=$?
[ "$status" = 0 ] || fail "the editor exited with status $status after quitting"
echo "quit: ok"
