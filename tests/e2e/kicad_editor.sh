# Sourced by the end-to-end tests that drive KiCad's PCB editor (after lib.sh): a fresh
# settings folder for it, its windows by name, its Tools menu (External Plugins and the
# netspan plugin's entries in it, the scripting console), whether it holds an edit to undo.
# The functions that drive the editor read editor (the editor's window) and editor_pid (its
# process), which the caller sets once the editor is up.

# kicad_fresh_settings VERSION: a settings folder under $HOME that KiCad VERSION (6.0, 9.0,
# 10.0) starts from without its first-run questions: where its settings come from (a
# kicad_common.json there), where its global libraries are (empty tables; KiCad 10 wants a
# design block table too) and, from KiCad 10 on, whether it may look for updates and send
# reports (its setup wizard asks until both prompts are marked done).
kicad_fresh_settings() {
  local dir=$HOME/.config/kicad/$1 table
  mkdir -p "$dir"
  echo '{"do_not_show_again": {"update_check_prompt": true, "data_collection_prompt": true}}' \
    >"$dir/kicad_common.json"
  for table in fp_lib_table sym_lib_table design_block_lib_table; do
    printf '(%s\n)\n' "$table" >"$dir/${table//_/-}"
  done
}

# named NAME: the ids of the shown windows named exactly NAME. xdotool's own --name match
# also takes the editor, whose title (with an em dash) it cannot decode. e2e_search makes a
# search again that a window destroyed meanwhile (GTK's file chooser goes just after the
# plugin's message comes) ended with BadWindow.
named() {
  local w
  for w in $(e2e_search --onlyvisible --pid "$editor_pid" --name "$1"); do
    [ "$(e2e_window_name "$w")" = "$1" ] && echo "$w"
  done
}
popups() { named pcbnew | wc -l; }   # open menus are windows named after the program

# notice_says REGEX: the plugin's passing notice (a window that takes no focus and goes by
# itself) reads REGEX.
notice_title='netspan notice'
notice_says() {
  local notice
  notice=$(named "$notice_title" | head -n 1)
  [ -n "$notice" ] && e2e_ocr "$notice" | tr '\n' ' ' | grep -Eq "$1"
}
notice_gone() { [ -z "$(named "$notice_title")" ]; }

# editor_menu X KEYS READY: opens the menu whose title is at X on the menu bar and, by
# keyboard from its fresh state (nothing selected), gives it KEYS, until READY (a command)
# holds. The editor shows its window before its menus take clicks and keys (KiCad 9 seconds
# before), so it tries again, from a closed menu, until then.
editor_menu() {
  _menus_closed() { [ "$(popups)" -eq 0 ]; }
  _menu_open() { [ "$(popups)" -ge 1 ]; }
  _try_menu() {
    e2e_poll 5 _menus_closed || xdotool key Escape
    e2e_focus "$editor"
    xdotool mousemove "$1" 12 click 1
    if e2e_poll 3 _menu_open; then
      # shellcheck disable=SC2086
      [ -z "$2" ] || xdotool key $2
      e2e_poll 5 "$3" && return 0
    fi
    xdotool key Escape Escape
    return 1
  }
  e2e_poll "$E2E_DEADLINE" _try_menu "$@"
}

# open_external_plugins: opens Tools > External Plugins, its last item (Up from a fresh menu
# selects the last one, Right opens it on its first item).
open_external_plugins() {
  _submenu_open() { [ "$(popups)" -ge 2 ]; }
  editor_menu 320 'Up Right' _submenu_open || fail "Tools > External Plugins did not open"
}

# plugin_entry N: the N-th entry of Tools > External Plugins after KiCad's own two
# (1 "Write lengths now", 2 "Follow this board").
plugin_entry() {
  local downs
  downs=$(printf 'Down %.0s' $(seq "$((1 + $1))"))
  open_external_plugins
  # shellcheck disable=SC2086
  xdotool key $downs Return
}

# scripting_console: opens Tools > Scripting Console (above Multi-Channel and External
# Plugins, the menu's last two items, in KiCad 9 and 10) and sets console to its window.
scripting_console() {
  _console() { [ -n "$(named KiPython)" ]; }
  editor_menu 320 'Up Up Up Return' _console || fail "no scripting console"
  console=$(named KiPython | head -n 1)
  e2e_wait_drawn "$console"
}

# undo_offered: true when Edit > Undo, the Edit menu's first item, is enabled: its text is
# dark then, and light grey while the editor holds nothing to undo.
undo_offered() {
  local menu shade
  _edit_menu() { [ "$(popups)" -ge 1 ]; }
  editor_menu 57 '' _edit_menu || fail "the Edit menu did not open"
  menu=$(named pcbnew | head -n 1)
  e2e_wait_drawn "$menu"
  e2e_shot "$menu" "$E2E_TMP/undo.png" 20 2 100 24
  xdotool key Escape
  e2e_poll 5 _menus_closed || fail "the Edit menu did not close"
  shade=$(convert "$E2E_TMP/undo.png" -colorspace gray -format '%[fx:int(255 * minima)]' info:)
  [ "$shade" -lt 100 ]
}

# unmodified WHAT: the board is not marked modified after WHAT: no "*" before its name in
# the editor's title, nothing to undo.
unmodified() {
  local title
  title=$(e2e_window_name "$editor") || fail "$1: the editor's window is gone"
  case $title in \**) fail "$1 marked the board modified: title '$title'" ;; esac
  ! undo_offered || fail "$1 left a step to undo (Edit > Undo is enabled)"
}
