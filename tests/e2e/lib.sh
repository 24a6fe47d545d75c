# Sourced by the end-to-end scripts: drives the real netspan binary on the X display that
# tests/with-xvfb provides (no window manager), with xdotool, xwininfo, ImageMagick and
# tesseract. Every wait polls a ready state against a deadline; nothing sleeps to be safe.
set -u

: "${NETSPAN_BIN:?NETSPAN_BIN must name the netspan binary}"
: "${NETSPAN_FIXTURES:?NETSPAN_FIXTURES must name tests/fixtures}"
: "${NETSPAN_WM_CLOSE:?NETSPAN_WM_CLOSE must name the netspan_wm_close helper}"
: "${DISPLAY:?run under tests/with-xvfb}"
case $NETSPAN_BIN in /*) ;; *) NETSPAN_BIN=$PWD/$NETSPAN_BIN ;; esac

E2E_TMP=$(mktemp -d)
E2E_WORK=$E2E_TMP/work # netspan's working directory: the chooser opens here
mkdir "$E2E_WORK"
E2E_PIDS=()   # everything started here and not yet reaped, killed by id on the way out
E2E_RUNS=0    # netspan processes started so far, to name their logs
E2E_PID=      # the netspan process under test
E2E_STATUS=   # its exit status, set by e2e_wait_exit
E2E_WIN=      # set by e2e_wait_window
E2E_ALERT=    # set by e2e_wait_alert
E2E_CHOOSER=  # the file chooser last answered
E2E_DEADLINE=${E2E_DEADLINE:-10} # seconds any single wait may take
E2E_EXIT_HOOKS=() # run on the way out, after everything started here has ended
. "$(dirname "${BASH_SOURCE[0]}")/xsearch.sh"
unset FLTK_SCHEME # the pictures below assume FLTK's default look
CHOOSER_TITLE='Load an eagle signal lengths file'

# The exit status ctest counts as a skipped test (SKIP_RETURN_CODE in tests/CMakeLists.txt).
E2E_SKIP=77

e2e_cleanup() {
  local rc=$? pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # A program behind a modal dialog (KiCad's editor) may not end at SIGTERM: after ten
  # seconds it is killed, so a failed test ends with its logs instead of hanging to its timeout.
  for pid in "${E2E_PIDS[@]}"; do
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
      sleep 0.2
      tries=$((tries + 1))
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "$rc" -eq 0 ] || [ "$rc" -eq "$E2E_SKIP" ]; then
    rm -rf "$E2E_TMP"
  else
    echo "screenshots and logs kept in $E2E_TMP" >&2
  fi
  for hook in "${E2E_EXIT_HOOKS[@]}"; do "$hook"; done
}
trap e2e_cleanup EXIT

# fail MESSAGE: ends the test, also from inside $(...) or a pipeline (xsearch.sh).
fail() {
  xsearch_abort "$*"
}

# e2e_skip REASON: the test cannot run here (an input or a tool is missing); ctest shows
# it as skipped, never as passed.
e2e_skip() {
  echo "SKIPPED: $*"
  exit "$E2E_SKIP"
}

# e2e_sanitized: true when netspan is built with AddressSanitizer, whose shadow memory and
# kept freed blocks make its memory footprint meaningless (and valgrind impossible).
e2e_sanitized() {
  ldd "$NETSPAN_BIN" | grep -q libasan
}

# e2e_peak_kib: the most memory (VmHWM) netspan has held so far.
e2e_peak_kib() {
  awk '/^VmHWM:/ { print $2 }' "/proc/$E2E_PID/status"
}

# Where things are in the main window at its first size, 400 x 500, window-relative: the
# menu bar is 25 high, below it the signal table spans x 0-219 and the selection table
# x 220-399; inside its 1 pixel frame each table has a 25 pixel header, then rows of 25.
E2E_SIG_TABLE=(0 25 220 475)
E2E_SEL_TABLE=(220 25 180 475)
# e2e_sig_row I, e2e_sel_row I: "X Y W H" of row I (from 0) of either table, inside the frame.
e2e_sig_row() { echo 1 $((51 + 25 * $1)) 218 25; }
e2e_sel_row() { echo 221 $((51 + 25 * $1)) 178 25; }
# e2e_light_at I, e2e_marker_at I: "X Y" inside the light button of signal row I and the
# marker button of selection row I, where a click toggles or steps it.
e2e_light_at() { echo 60 $((63 + 25 * $1)); }
e2e_marker_at() { echo 260 $((63 + 25 * $1)); }

# e2e_poll SECONDS COMMAND...: runs COMMAND until it succeeds or SECONDS pass.
e2e_poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# e2e_start [COMMAND...]: starts netspan (or COMMAND, which must exec it) in the scratch
# working directory and sets E2E_PID.
e2e_start() {
  [ $# -gt 0 ] || set -- "$NETSPAN_BIN"
  local log=$E2E_TMP/netspan.$((E2E_RUNS += 1)).log
  (cd "$E2E_WORK" && exec "$@") >"$log" 2>&1 &
  E2E_PID=$!
  E2E_PIDS+=("$E2E_PID")
}

# e2e_wait_window REGEX: waits for a shown window of netspan whose name matches and sets
# E2E_WIN to its id. An alert, named just "netspan", is never taken for the main window.
e2e_wait_window() {
  _e2e_find_window() {
    local w name
    E2E_WIN=
    for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --name "$1"); do
      name=$(e2e_window_name "$w") || continue
      [ "$name" = netspan ] && continue
      E2E_WIN=$w
      break
    done
    [ -n "$E2E_WIN" ]
  }
  e2e_poll "$E2E_DEADLINE" _e2e_find_window "$1" ||
    fail "no window named /$1/ appeared; shown: $(e2e_window_names)"
  e2e_wait_drawn "$E2E_WIN"
}

# e2e_wait_drawn WINDOW: a window is mapped before FLTK has drawn it; until then it shows
# a single colour.
e2e_wait_drawn() {
  _e2e_drawn() {
    e2e_shot "$1" "$E2E_TMP/drawn.png" && [ "$(identify -format %k "$E2E_TMP/drawn.png")" -gt 1 ]
  }
  e2e_poll "$E2E_DEADLINE" _e2e_drawn "$1" || fail "window $1 was never drawn"
}

# e2e_window_names: the names of netspan's shown windows, for failure messages.
e2e_window_names() {
  local w
  for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$'); do
    printf "'%s' " "$(e2e_window_name "$w")"
  done
}

# e2e_regex TEXT: TEXT as an extended regular expression that matches just itself.
e2e_regex() {
  printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'
}

# e2e_wait_alert: waits for an fl_alert box and sets E2E_ALERT to its id. Every alert of
# netspan is titled "netspan" (the main window's title is a path ending in it), so an
# alert without that title is never found.
e2e_wait_alert() {
  _e2e_find_alert() {
    local w
    for w in $(e2e_search --all --onlyvisible --pid "$E2E_PID" --class '^netspan$'); do
      [ "$(e2e_window_name "$w")" = netspan ] && E2E_ALERT=$w && return 0
    done
    return 1
  }
  e2e_poll "$E2E_DEADLINE" _e2e_find_alert || fail "no alert box titled netspan appeared"
  e2e_wait_drawn "$E2E_ALERT"
}

# e2e_focus WINDOW: gives WINDOW the keyboard, so that xdotool key/type reach it.
e2e_focus() {
  timeout 5 xdotool windowfocus --sync "$1" || fail "could not focus window $1"
}

# e2e_copied WINDOW: what WINDOW puts on the clipboard at Ctrl+C (the match window's
# report), waited for: the clipboard holds a stale mark until it has answered.
e2e_copied() {
  e2e_focus "$1"
  printf 'stale' | xclip -selection clipboard
  xdotool key ctrl+c
  _copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" != stale ]; }
  e2e_poll "$E2E_DEADLINE" _copied || fail "Ctrl+C in window $1 copied nothing"
  xclip -o -selection clipboard
}

# e2e_choose PATH: answers the file chooser with PATH, relative to the working directory
# (an absolute path is mangled by the chooser's completion).
e2e_choose() {
  e2e_wait_window "^$CHOOSER_TITLE\$"
  E2E_CHOOSER=$E2E_WIN
  e2e_focus "$E2E_CHOOSER"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$1"
  xdotool key Return
}

e2e_cancel_chooser() {
  e2e_wait_window "^$CHOOSER_TITLE\$"
  E2E_CHOOSER=$E2E_WIN
  e2e_focus "$E2E_CHOOSER"
  xdotool key Escape
}

# e2e_close WINDOW: closes WINDOW as a window manager's close button does (Escape no
# longer closes netspan's main window).
e2e_close() {
  "$NETSPAN_WM_CLOSE" "$1" || fail "could not ask window $1 to close"
}

# e2e_geometry WINDOW: prints "X Y W H", the window's position on the screen and size.
# Without a window manager FLTK places bordered windows itself, so ask every time. An empty
# WINDOW prints nothing: xwininfo without an id waits for a click on the screen, for ever. A
# window that is gone prints nothing either, status 1 (not four empty numbers to reckon with).
e2e_geometry() {
  [ -n "$1" ] || { echo "e2e_geometry: no window id" >&2; return 1; }
  local info
  info=$(xwininfo -id "$1" 2>&1) || { echo "e2e_geometry: no window $1" >&2; return 1; }
  awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
    END { print x, y, w, h }' <<<"$info"
}

# e2e_resize WINDOW W H: asks the X server for a new window size and waits until the
# window has it.
e2e_resize() {
  _e2e_has_size() { [ "$(e2e_geometry "$1" | cut -d' ' -f3-)" = "$2 $3" ]; }
  xdotool windowsize "$1" "$2" "$3"
  e2e_poll "$E2E_DEADLINE" _e2e_has_size "$@" || fail "window $1 did not take the size $2 x $3"
}

# e2e_mouse WINDOW X Y [ACTION...]: moves the pointer to window-relative X, Y, then does
# the xdotool mouse actions given (click 1, mousedown 1, mouseup 1). FLTK delivers only
# the last of the pointer motions that it reads in one go, so a drag must wait for the
# effect of its motion before it releases the button.
e2e_mouse() {
  [ -n "$1" ] || fail "e2e_mouse: no window id"
  local geometry gx gy gw gh
  geometry=$(e2e_geometry "$1") || fail "e2e_mouse: window $1 is not there"
  read -r gx gy gw gh <<<"$geometry"
  local x=$((gx + $2)) y=$((gy + $3))
  # Not --sync: that waits for a motion, and there is none when the pointer is there already.
  _e2e_pointer_at() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }
  xdotool mousemove "$x" "$y"
  e2e_poll "$E2E_DEADLINE" _e2e_pointer_at "$x" "$y" || fail "the pointer did not move to $x, $y"
  [ $# -le 3 ] || xdotool "${@:4}"
}

# e2e_click WINDOW X Y: a left click at window-relative X, Y.
e2e_click() {
  e2e_mouse "$1" "$2" "$3" click 1
}

# e2e_shot WINDOW OUT [X Y W H]: a PNG of the window, or of a window-relative part of it,
# as it is on the screen; status 1 when the window is gone (a notice goes by itself), so
# that a poll on its picture goes on.
e2e_shot() {
  [ -n "$1" ] || fail "e2e_shot: no window id"
  local geometry gx gy gw gh
  geometry=$(e2e_geometry "$1") || return 1
  read -r gx gy gw gh <<<"$geometry"
  local x=${3:-0} y=${4:-0} w=${5:-$gw} h=${6:-$gh}
  import -window root -crop "${w}x${h}+$((gx + x))+$((gy + y))" +repage "$2"
}

# e2e_pixels PNG Y: one line "X #RRGGBB" for every pixel of row Y of the picture.
e2e_pixels() {
  convert "$1" -crop "x1+0+$2" +repage txt:- | sed -n 's/^\([0-9]*\),0: .* \(#[0-9A-F]\{6\}\).*/\1 \2/p'
}

# e2e_same A B: true when two pictures have no differing pixel.
e2e_same() {
  [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

# e2e_settled_shot WINDOW OUT [X Y W H]: like e2e_shot, once two shots in a row agree, so
# that a picture is not taken while netspan is still drawing. Input that netspan has not
# handled yet can still change the picture later: wait for its effect first. Status 1, no
# picture, when the window goes meanwhile.
e2e_settled_shot() {
  local win=$1 out=$2 prev=$E2E_TMP/settle.png gone=
  shift 2
  rm -f "$out"
  e2e_shot "$win" "$prev" "$@" || return 1
  _e2e_settled() {
    e2e_shot "$win" "$out" "$@" || { gone=1; return 0; }
    e2e_same "$prev" "$out" && return 0
    mv "$out" "$prev"
    return 1
  }
  e2e_poll "$E2E_DEADLINE" _e2e_settled "$@" || fail "window $win never stopped changing"
  [ -z "$gone" ] || { rm -f "$out"; return 1; }
}

# e2e_ocr WINDOW [X Y W H]: the text tesseract reads in the window, enlarged three times
# because FLTK's 14 pixel labels are too small for it.
e2e_ocr() {
  local png=$E2E_TMP/ocr-$1.png
  e2e_settled_shot "$1" "$png" "${@:2}" || return 1
  convert "$png" -colorspace Gray -resize 300% "$png"
  tesseract "$png" - 2>/dev/null
}

# e2e_alert_text: what tesseract reads in the alert E2E_ALERT, without blanks and quotes:
# it may break a line anywhere or mistake a quote.
e2e_alert_text() {
  e2e_ocr "$E2E_ALERT" | tr -d " \n'\"‘’“”"
}

# e2e_expect_alert WHAT WORD...: the alert E2E_ALERT holds every WORD (written without
# blanks and quotes); WHAT names the case in the messages.
e2e_expect_alert() {
  local what=$1 text want
  shift
  text=$(e2e_alert_text)
  echo "$what: alert reads: $text"
  for want in "$@"; do
    grep -qF -- "$want" <<<"$text" || fail "$what: the alert lacks '$want': $text"
  done
}

# e2e_looks_like WINDOW PICTURE [X Y W H]: the window, or that part of it, shows exactly
# the picture now.
e2e_looks_like() {
  e2e_shot "$1" "$E2E_TMP/now.png" "${@:3}" && e2e_same "$2" "$E2E_TMP/now.png"
}

# e2e_reference FILE OUT [X Y W H]: a settled picture of (part of) the main window of a
# fresh netspan showing FILE, to judge a watched window by. The fresh one runs under
# another name, so that its window is told apart by its title; E2E_PID and E2E_WIN stay.
e2e_reference() {
  local file=$1 out=$2 pid=$E2E_PID win=$E2E_WIN
  shift 2
  if [ ! -e "$E2E_TMP/ref/netspan-reference" ]; then
    mkdir -p "$E2E_TMP/ref"
    ln -s "$NETSPAN_BIN" "$E2E_TMP/ref/netspan-reference"
  fi
  cp "$file" "$E2E_WORK/reference.lengths"
  e2e_start "$E2E_TMP/ref/netspan-reference"
  e2e_choose reference.lengths
  e2e_wait_window 'netspan-reference$'
  e2e_settled_shot "$E2E_WIN" "$out" "$@"
  e2e_close "$E2E_WIN"
  e2e_wait_exit
  E2E_PID=$pid
  E2E_WIN=$win
}

# e2e_dismiss_alert WINDOW: presses the alert's default button.
e2e_dismiss_alert() {
  e2e_focus "$1"
  xdotool key Return
}

# _e2e_exited: true once netspan has ended (a zombie until e2e_wait_exit reaps it).
_e2e_exited() {
  local state=
  # /proc/PID/stat: "PID (COMMAND) STATE ...", and netspan's command has no blank.
  { read -r _ _ state _ <"/proc/$E2E_PID/stat"; } 2>/dev/null
  [ -z "$state" ] || [ "$state" = Z ]
}

# e2e_wait_exit: waits for netspan to end and sets E2E_STATUS to its exit status.
e2e_wait_exit() {
  e2e_poll "$E2E_DEADLINE" _e2e_exited || fail "netspan did not exit"
  wait "$E2E_PID"
  E2E_STATUS=$?
  # Reaped, its id may go to some other process: never kill it later.
  local pid kept=()
  for pid in "${E2E_PIDS[@]}"; do [ "$pid" = "$E2E_PID" ] || kept+=("$pid"); done
  E2E_PIDS=("${kept[@]}")
}

# e2e_close_ends WINDOW WHAT: closing the window, the last one, through the window manager
# ends netspan with status 0 (within E2E_DEADLINE).
e2e_close_ends() {
  e2e_close "$1"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "$2: exit status $E2E_STATUS after closing the window, expected 0"
}

# e2e_dismiss_ends WHAT: closing the alert E2E_ALERT ends netspan with status 0.
e2e_dismiss_ends() {
  e2e_dismiss_alert "$E2E_ALERT"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "$1: exit status $E2E_STATUS after the alert, expected 0"
}

# When its last client leaves, the X server resets and refuses connections for a moment,
# and every xdotool call is a client that leaves: so one client stays connected for the
# whole test, and only then does any other connect. A second one records every top-level
# window that gets mapped, so a test can tell afterwards which windows were ever shown.
e2e_connect() {
  local spy=$E2E_TMP/spy.log
  xprop -root -spy WM_NAME >"$spy" 2>&1 &
  E2E_PIDS+=("$!")
  # xprop prints the property as soon as it has connected.
  e2e_poll "$E2E_DEADLINE" grep -qs WM_NAME "$spy" || fail "no X server at $DISPLAY"
  E2E_MAPLOG=$E2E_TMP/maps.log
  xev -root -event substructure -event property >"$E2E_MAPLOG" 2>&1 &
  E2E_PIDS+=("$!")
  _e2e_listening() {
    xprop -root -f _NETSPAN_E2E 8s -set _NETSPAN_E2E ready
    grep -q PropertyNotify "$E2E_MAPLOG"
  }
  e2e_poll "$E2E_DEADLINE" _e2e_listening || fail "could not watch window maps"
}
e2e_connect

# e2e_mapped: the ids (decimal) of the windows mapped since the test began.
e2e_mapped() {
  grep -A1 '^MapNotify' "$E2E_MAPLOG" | grep -o 'window 0x[0-9a-f]*, override' |
    while read -r _ hex _; do printf '%d\n' "${hex%,}"; done
}
