# The KiCad plugin inside the real PCB editor (Debian's KiCad 6), installed by
# tools/install-kicad-plugin into a scratch HOME: "Write lengths now" writes the file
# tools/kicad-lengths computes; "Follow this board" rewrites it when an edit in the editor
# changes the lengths (everything deleted, then undone) and stops when switched off; a
# folder that cannot take the file gives netspan's message, not a traceback; "Lengths
# file…" asks before it replaces a file that is no lengths file and refuses the board.
# Exits 77 (SKIPPED) without KiCad's PCB editor or its demo boards.
. "$(dirname "$0")/lib.sh"

SOURCE=${NETSPAN_SOURCE:?NETSPAN_SOURCE must name the source tree}
demo=/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb
if ! command -v pcbnew >/dev/null || ! /usr/bin/python3 -c 'import pcbnew' 2>/dev/null ||
   [ ! -f "$demo" ]; then
  echo "SKIPPED: no KiCad PCB editor with pcbnew for /usr/bin/python3, or no kicad-demos"
  exit 77
fi
E2E_DEADLINE=60   # the editor takes seconds to start on a busy machine

export HOME=$E2E_TMP/home
# KiCad's first run asks where its settings come from and where the global libraries are;
# a settings folder with empty library tables answers both.
mkdir -p "$HOME/.config/kicad/6.0"
echo '{}' >"$HOME/.config/kicad/6.0/kicad_common.json"
printf '(fp_lib_table\n)\n' >"$HOME/.config/kicad/6.0/fp-lib-table"
printf '(sym_lib_table\n)\n' >"$HOME/.config/kicad/6.0/sym-lib-table"
"$SOURCE/tools/install-kicad-plugin" >"$E2E_TMP/install.log" ||
  fail "install-kicad-plugin failed: $(cat "$E2E_TMP/install.log")"
grep -q "kicad/6.0/scripting/plugins/netspan_lengths" "$E2E_TMP/install.log" ||
  fail "install-kicad-plugin did not install for KiCad 6.0: $(cat "$E2E_TMP/install.log")"

board=$E2E_WORK/board.kicad_pcb
out=$E2E_WORK/board.lengths
cp "$demo" "$board"
"$SOURCE/tools/kicad-lengths" --rule tracks "$board" >"$E2E_TMP/expected.lengths" || fail "kicad-lengths failed"
sed 's/ [0-9.]*$/ 0.000/' "$E2E_TMP/expected.lengths" >"$E2E_TMP/deleted.lengths"

e2e_start pcbnew board.kicad_pcb
e2e_wait_window 'board — PCB Editor'
editor=$E2E_WIN

# named NAME: the ids of the shown windows named exactly NAME. xdotool's own --name match
# also takes the editor, whose title (with an em dash) it cannot decode.
named() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$E2E_PID" --name "$1" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
  done
}
popups() { named pcbnew | wc -l; }   # open menus are windows named after the program

# plugin_entry N: Tools > External Plugins > the N-th entry after KiCad's own two
# (1 "Write lengths now", 2 "Follow this board"), by keyboard: Up from a fresh menu
# selects its last item (External Plugins), Right opens it on its first item.
plugin_entry() {
  local downs
  downs=$(printf 'Down %.0s' $(seq "$((1 + $1))"))
  e2e_focus "$editor"
  xdotool mousemove 320 12 click 1
  _menu_open() { [ "$(popups)" -ge 1 ]; }
  e2e_poll 10 _menu_open || fail "the Tools menu did not open"
  xdotool key Up
  xdotool key Right
  _submenu_open() { [ "$(popups)" -ge 2 ]; }
  e2e_poll 10 _submenu_open || fail "Tools > External Plugins did not open"
  # shellcheck disable=SC2086
  xdotool key $downs Return
}

same_as() { cmp -s "$out" "$1"; }

netspan_dialog() { named netspan | head -n1; }

# answer_netspan REGEX: the plugin's message (a dialog named netspan) says REGEX; OK closes it.
answer_netspan() {
  _dialog_shown() { [ -n "$(netspan_dialog)" ]; }
  e2e_poll "$E2E_DEADLINE" _dialog_shown || fail "no message from the plugin"
  local dialog text gx gy gw gh
  dialog=$(netspan_dialog)
  e2e_wait_drawn "$dialog"
  text=$(e2e_ocr "$dialog" | tr '\n' ' ')
  grep -Eq "$1" <<<"$text" || fail "the message does not say /$1/: $text"
  read -r gx gy gw gh < <(e2e_geometry "$dialog")
  e2e_click "$dialog" $((gw / 2)) $((gh - 15))   # its OK button, the width of the dialog
  _closed() { [ -z "$(netspan_dialog)" ]; }
  e2e_poll 10 _closed || fail "the message did not close"
}

# --- Write lengths now ---------------------------------------------------------------
plugin_entry 1
e2e_poll 20 same_as "$E2E_TMP/expected.lengths" ||
  fail "Write lengths now: $(diff "$out" "$E2E_TMP/expected.lengths" 2>&1 | head -n 5)"
[ "$(stat -c %a "$out")" = 644 ] || fail "the lengths file's mode is $(stat -c %a "$out")"
echo "write now: ok"

# --- Follow this board ---------------------------------------------------------------
plugin_entry 2
answer_netspan 'follows this board'
rm "$out"
e2e_poll 10 same_as "$E2E_TMP/expected.lengths" || fail "following: the deleted file did not come back"
# Everything on the board deleted in the editor, then undone.
e2e_focus "$editor"
xdotool mousemove 1000 600 click 1
xdotool key ctrl+a Delete
e2e_poll 20 same_as "$E2E_TMP/deleted.lengths" ||
  fail "following: the deletion did not show: $(head -n 3 "$out")"
xdotool key ctrl+z
e2e_poll 20 same_as "$E2E_TMP/expected.lengths" || fail "following: the undo did not show"
echo "follow: ok"

plugin_entry 2
answer_netspan 'no longer follows'
rm "$out"
xdotool key ctrl+a Delete
sleep 3   # six pauses of the follow timer: a timer still running would have written
[ ! -e "$out" ] || fail "the follow mode wrote after it was switched off"
echo "follow off: ok"

# --- a lengths file that cannot be written --------------------------------------------
mkdir "$out"   # a folder in the way: the rename fails, whoever runs the editor
plugin_entry 1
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
_chooser_shown() { [ -n "$(named "$chooser_title")" ]; }
_chooser_gone() { [ -z "$(named "$chooser_title")" ]; }

# type_name NAME: NAME typed into the Lengths file dialog's name field (the dialog opens in
# the board's folder, and comes back after a file was turned down).
type_name() {
  e2e_poll 20 _chooser_shown || fail "the Lengths file dialog is not shown"
  e2e_wait_drawn "$(named "$chooser_title")"
  e2e_focus "$(named "$chooser_title")"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# answer_netspan_key REGEX KEY: the plugin's message says REGEX; KEY answers it.
answer_netspan_key() {
  _dialog_shown() { [ -n "$(netspan_dialog)" ]; }
  e2e_poll 20 _dialog_shown || fail "no message from the plugin"
  local dialog text
  dialog=$(netspan_dialog)
  e2e_wait_drawn "$dialog"
  text=$(e2e_ocr "$dialog" | tr '\n' ' ')
  grep -Eq "$1" <<<"$text" || fail "the message does not say /$1/: $text"
  e2e_focus "$dialog"
  xdotool key "$2"
  _closed() { [ -z "$(netspan_dialog)" ]; }
  e2e_poll 10 _closed || fail "the message did not close"
}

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
