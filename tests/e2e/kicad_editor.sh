# Sourced by the end-to-end tests that drive KiCad's PCB editor (after lib.sh): its windows
# by name, its Tools > External Plugins menu, the netspan plugin's entries in it. The caller
# sets editor (the editor's window) and editor_pid (its process).

# named NAME: the ids of the shown windows named exactly NAME. xdotool's own --name match
# also takes the editor, whose title (with an em dash) it cannot decode. A window destroyed
# while xdotool looks at it (GTK's file chooser goes just after the plugin's message comes)
# ends the search with BadWindow and no ids at all: such a search is made again.
named() {
  local w ids tries=0 err=$E2E_TMP/named.err
  until ids=$(xdotool search --onlyvisible --pid "$editor_pid" --name "$1" 2>"$err") ||
        ! grep -q 'X Error' "$err"; do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || fail "xdotool search for '$1' keeps failing: $(head -n 2 "$err")"
  done
  for w in $ids; do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
  done
}
popups() { named pcbnew | wc -l; }   # open menus are windows named after the program

# open_external_plugins: opens Tools > External Plugins, by keyboard once the Tools menu is
# open: Up from a fresh menu selects its last item (External Plugins), Right opens it on its
# first item. The editor shows its window before its menus take clicks and keys (KiCad 9
# seconds before), so it tries again, from a closed menu, until the submenu is there.
open_external_plugins() {
  _menus_closed() { [ "$(popups)" -eq 0 ]; }
  _try_open() {
    e2e_poll 5 _menus_closed || xdotool key Escape
    e2e_focus "$editor"
    xdotool mousemove 320 12 click 1
    _menu_open() { [ "$(popups)" -ge 1 ]; }
    _submenu_open() { [ "$(popups)" -ge 2 ]; }
    if e2e_poll 3 _menu_open; then
      xdotool key Up
      xdotool key Right
      e2e_poll 3 _submenu_open && return 0
    fi
    xdotool key Escape Escape
    return 1
  }
  e2e_poll "$E2E_DEADLINE" _try_open || fail "Tools > External Plugins did not open"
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

