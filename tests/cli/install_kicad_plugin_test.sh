# tools/install-kicad-plugin as a user runs it, into a scratch HOME: its help, the versions it
# takes and refuses (with what it takes instead), and an install and uninstall for a version
# found by its settings folder and for one named. No display and no KiCad needed.
set -u
tool=${NETSPAN_SOURCE:?}/tools/install-kicad-plugin
tmp=$(mktemp -d /tmp/netspan-installer-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
export HOME=$tmp/home XDG_DATA_HOME= XDG_CONFIG_HOME=
mkdir -p "$HOME"
plugins() { echo "$HOME/.local/share/kicad/$1/scripting/plugins/netspan_lengths"; }

# expect STATUS STDOUT-PIECE STDERR-PIECE ARGS...: the exit status and a piece of each
# stream ("" for none expected: then that stream must be empty).
expect() {
  local status=$1 out=$2 err=$3
  shift 3
  "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" = "$status" ] || fail "install-kicad-plugin $*: exit status $got, not $status"
  local stream piece
  for stream in out err; do
    [ "$stream" = out ] && piece=$out || piece=$err
    if [ -z "$piece" ]; then
      [ ! -s "$tmp/$stream" ] || fail "install-kicad-plugin $*: std$stream not empty: $(cat "$tmp/$stream")"
    else
      grep -qF -- "$piece" "$tmp/$stream" || fail "install-kicad-plugin $*: no '$piece' in std$stream: $(cat "$tmp/$stream")"
    fi
  done
}

expect 0 "usage: tools/install-kicad-plugin" "" --help
expect 0 "--uninstall" "" -h
grep -q 'set -eu\|^here=' "$tmp/out" && fail "--help prints the script: $(cat "$tmp/out")"
expect 2 "" "did you mean 9.0?" 9
expect 2 "" "did you mean 10.0?" 10
expect 2 "" "did you mean 8.0?" 8.1
expect 2 "" "not a KiCad version this plugin knows (6.0, 7.0, 8.0, 9.0, 10.0)" 11.0
expect 2 "" "not a KiCad version this plugin knows" 99.0
expect 2 "" "not a KiCad version this plugin knows" latest
expect 2 "" "unknown option '--all'" --all
[ ! -e "$HOME/.local/share/kicad" ] || fail "a refused version left folders: $(find "$HOME")"

# A version named is installed even where nothing of it was found; one whose settings
# folder exists is found (when /usr/bin/python3 has a pcbnew module, its version is too).
expect 0 "installed $(plugins 9.0)" "" 9.0
for f in __init__.py __main__.py lengths.py plugin.py follow.png write.png; do
  [ -f "$(plugins 9.0)/$f" ] || fail "9.0: no $f installed"
done
mkdir -p "$HOME/.config/kicad/7.0"
expect 0 "installed $(plugins 7.0)" "" 
expect 0 "removed $(plugins 7.0)" "" --uninstall 7.0
[ ! -e "$(plugins 7.0)" ] || fail "--uninstall 7.0 left $(plugins 7.0)"
[ -d "$(plugins 9.0)" ] || fail "--uninstall 7.0 removed the copy for 9.0"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install-kicad-plugin: all passed"
