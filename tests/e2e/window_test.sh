# The main window as a desktop sees it: class netspan as netspan.desktop names it, the icon
# drawn from packaging/netspan.svg, a least size; the whole name of a signal on hover; and
# a stray Escape that leaves the window up.
. "$(dirname "$0")/lib.sh"

printf 'PB8/SATA-PWR-EN 126.765\nGND@1 2.5\n' >"$E2E_WORK/names.lengths"
e2e_start
e2e_choose names.lengths
e2e_wait_window 'netspan$'
main=$E2E_WIN

# Class and least size, as the window manager reads them.
class=$(xprop -id "$main" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "netspan", "Netspan"' ] || fail "window class: $class"
grep -qx 'StartupWMClass=netspan' "$NETSPAN_SOURCE/packaging/netspan.desktop" ||
  fail "netspan.desktop does not name the window class"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 340 by 150' ||
  fail "no least size: $(xprop -id "$main" WM_NORMAL_HINTS)"

# The icon: 48 x 48, and the installed SVG's picture, give or take the colours and the
# one-bit mask of the XPM it was reduced to (about 0.07; a mirrored icon gives 0.13).
xprop -id "$main" -notype _NET_WM_ICON | grep -q 'Icon (48 x 48)' || fail "no 48 x 48 window icon"
rsvg-convert -w 48 -h 48 -o "$E2E_TMP/svg.png" "$NETSPAN_SOURCE/packaging/netspan.svg"
convert "$E2E_TMP/svg.png" -background white -flatten "$E2E_TMP/svg-flat.png"
convert "$NETSPAN_SOURCE/src/app/Icon.xpm" -background white -flatten "$E2E_TMP/xpm-flat.png"
error=$(compare -metric RMSE "$E2E_TMP/svg-flat.png" "$E2E_TMP/xpm-flat.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
awk -v e="$error" 'BEGIN { exit !(e < 0.1) }' || fail "src/app/Icon.xpm differs from netspan.svg (RMSE $error)"

# tooltip_text X Y: hovers over window-relative X, Y and prints what the tooltip says.
tooltip_text() {
  local tip
  _tooltip_up() {
    local w geometry
    for w in $(e2e_search --all --onlyvisible --name '^$'); do
      geometry=$(e2e_geometry "$w" 2>/dev/null) || continue   # a tooltip gone since
      # Neither the root window nor the main window: the tooltip beside the pointer.
      [ "$(cut -d' ' -f3 <<<"$geometry")" -lt 400 ] && tip=$w && return 0
    done
    return 1
  }
  _no_tooltip() { ! _tooltip_up; }
  # From where no tooltip is, so that the one found is the new one.
  e2e_mouse "$main" 160 300
  e2e_poll "$E2E_DEADLINE" _no_tooltip || fail "a tooltip stays up over the lengths"
  e2e_mouse "$main" "$1" "$2"
  e2e_poll "$E2E_DEADLINE" _tooltip_up || fail "no tooltip over $1, $2"
  # One short line: tesseract reads it only when told so.
  e2e_settled_shot "$tip" "$E2E_TMP/tip.png"
  convert "$E2E_TMP/tip.png" -colorspace Gray -resize 300% "$E2E_TMP/tip.png"
  tesseract "$E2E_TMP/tip.png" - --psm 7 2>/dev/null | tr -d ' \n'
}
# Right-aligned and clipped, the first name shows only its tail in the row; the tooltip
# gives it whole, and '@' as itself.
text=$(tooltip_text 60 63)
[ "$text" = PB8/SATA-PWR-EN ] || fail "the tooltip of PB8/SATA-PWR-EN says '$text'"
text=$(tooltip_text 60 88)
[ "$text" = GND@1 ] || fail "the tooltip of GND@1 says '$text'"

# Escape, then F2: once the View menu is up, netspan has handled the Escape before it.
e2e_mouse "$main" 160 300
e2e_settled_shot "$main" "$E2E_TMP/before.png" 0 25 400 50
e2e_focus "$main"
xdotool key Escape F2
menu_up() {
  e2e_shot "$main" "$E2E_TMP/now.png" 0 25 400 50 && ! e2e_same "$E2E_TMP/before.png" "$E2E_TMP/now.png"
}
e2e_poll "$E2E_DEADLINE" menu_up || fail "F2 after Escape opened no menu"
_e2e_exited && fail "Escape ended netspan"
e2e_search --onlyvisible --pid "$E2E_PID" --name 'netspan$' >/dev/null ||
  fail "Escape closed the main window"
xdotool key Escape
e2e_close "$main"
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS"
echo "window: ok"
