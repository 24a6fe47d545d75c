# Sourced by tests/e2e/lib.sh and by the tests that drive a window without it (under wine):
# xdotool's window searches and names, told apart from xdotool's own failures.
#
# Debian 12's xdotool (3.20160805) dies at the first X error: a window destroyed while a
# search looks at it ends the search with BadWindow, exit status 1 and no id at all, just as
# a search that finds nothing ends with status 1 and no id. Only the error message on stderr
# tells them apart. Read as an answer, such a failure makes a window that is there look gone
# (and a check that a window closed pass), or makes a poll for one miss it.

# xsearch_abort MESSAGE: ends the test with MESSAGE. Most searches run inside $(...) or a
# pipeline, where exit would end that subshell alone and leave the caller an empty answer:
# the test's own shell is told to exit too (its USR1 trap, below).
xsearch_abort() {
  echo "FAIL: $*" >&2
  [ "$BASHPID" = "$$" ] || kill -USR1 "$$"
  exit 1
}
trap 'exit 1' USR1

# e2e_search ARG...: the ids that `xdotool search ARG...` finds, one a line, status 0; no
# output and status 1 when no window matches. A search that failed (it says why on stderr,
# where one that finds nothing says nothing) is made again, and after 50 failures in a row
# the test ends: never is a failure taken for an answer.
e2e_search() {
  local out tries=0
  while :; do
    if out=$(xdotool search "$@" 2>&1); then
      grep -x '[0-9][0-9]*' <<<"$out"
      return 0
    fi
    [ -n "$out" ] || return 1
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || xsearch_abort "xdotool search $* keeps failing: $(head -n 2 <<<"$out")"
  done
}

# e2e_window_name WINDOW: the window's name (empty for a window that has none), status 0;
# status 1 and no output once the window is gone, so a window destroyed since it was found
# is never taken for one without a name.
e2e_window_name() {
  xdotool getwindowname "$1" 2>/dev/null
}
