# What `cmake --install` puts in place, and the Debian package built from the same
# tree, must hold every installed file in a valid form, and the program must run from
# there: chooser, cancel, alert, exit status 0; the shipped example must load.
. "$(dirname "$0")/lib.sh"

build=$(dirname "$NETSPAN_BIN")
[ -f "$build/CPackConfig.cmake" ] || fail "$build, the directory of $NETSPAN_BIN, is not a build tree"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $build/CPackConfig.cmake"

installed_files=(
  usr/bin/netspan
  usr/bin/netspan-lengths
  usr/share/applications/netspan.desktop
  usr/share/icons/hicolor/scalable/apps/netspan.svg
  usr/share/icons/hicolor/48x48/apps/netspan.png
  usr/share/icons/hicolor/128x128/apps/netspan.png
  usr/share/man/man1/netspan.1.gz
  usr/share/man/man1/netspan-lengths.1.gz
  usr/share/netspan/netdump.ulp
  usr/share/netspan/examples/a20-olinuxino-micro.lengths
  usr/share/doc/netspan/copyright
  usr/share/doc/netspan/changelog.gz
  usr/share/kicad/scripting/plugins/netspan_lengths/__init__.py
  usr/share/kicad/scripting/plugins/netspan_lengths/__main__.py
  usr/share/kicad/scripting/plugins/netspan_lengths/lengths.py
  usr/share/kicad/scripting/plugins/netspan_lengths/plugin.py
  usr/share/kicad/scripting/plugins/netspan_lengths/write.png
  usr/share/kicad/scripting/plugins/netspan_lengths/follow.png
)

# check_kicad_plugin FOLDER: the installed KiCad plugin runs from there, when this machine
# has KiCad's pcbnew and its demo boards (the plugin's own tests say SKIPPED otherwise).
check_kicad_plugin() {
  local demo=/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb
  { /usr/bin/python3 -c 'import pcbnew' && [ -f "$demo" ]; } 2>/dev/null || return 0
  (cd "$1" && HOME=$E2E_TMP PYTHONDONTWRITEBYTECODE=1 \
     /usr/bin/python3 -m netspan_lengths "$demo" "$E2E_TMP/installed.lengths") ||
    fail "the installed KiCad plugin in $1 does not run"
  grep -qx 'Net-(C1-Pad1) 26.556' "$E2E_TMP/installed.lengths" ||
    fail "the installed KiCad plugin wrote other lengths: $(head -n 3 "$E2E_TMP/installed.lengths")"
}

# check_tree ROOT: every file that belongs to an installation is there and well formed.
check_tree() {
  local root=$1 f size
  for f in "${installed_files[@]}"; do
    [ -s "$root/$f" ] || fail "$root: $f is missing or empty"
  done
  [ -x "$root/usr/bin/netspan" ] || fail "$root: usr/bin/netspan is not executable"
  [ -x "$root/usr/bin/netspan-lengths" ] || fail "$root: usr/bin/netspan-lengths is not executable"
  "$root/usr/bin/netspan-lengths" --help | grep -qF -- "--rule" ||
    fail "$root: netspan-lengths --help does not run"
  check_kicad_plugin "$root/usr/share/kicad/scripting/plugins"
  desktop-file-validate "$root/usr/share/applications/netspan.desktop" ||
    fail "$root: the desktop entry does not validate"
  for size in 48 128; do
    [ "$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/netspan.png")" = \
      "PNG ${size}x$size" ] || fail "$root: the ${size} px icon is not a ${size}x$size PNG"
  done
  local warnings
  warnings=$(zcat "$root/usr/share/man/man1/netspan.1.gz" | groff -man -ww -z 2>&1) ||
    fail "$root: groff cannot format the man page"
  [ -z "$warnings" ] || fail "$root: groff warns about the man page: $warnings"
  zcat "$root/usr/share/man/man1/netspan.1.gz" | grep -q "^\.TH NETSPAN 1 .*\"netspan $version\"" ||
    fail "$root: the man page does not carry version $version"
  warnings=$(zcat "$root/usr/share/man/man1/netspan-lengths.1.gz" | groff -man -ww -z 2>&1) ||
    fail "$root: groff cannot format netspan-lengths(1)"
  [ -z "$warnings" ] || fail "$root: groff warns about netspan-lengths(1): $warnings"
  zcat "$root/usr/share/man/man1/netspan-lengths.1.gz" | grep -q "^\.TH NETSPAN.-LENGTHS 1 .*\"netspan $version\"" ||
    fail "$root: netspan-lengths(1) does not carry version $version"
  zcat "$root/usr/share/man/man1/netspan.1.gz" | grep -q '^\.I /usr/share/netspan/netdump\.ulp$' ||
    fail "$root: the man page does not name /usr/share/netspan/netdump.ulp"
  zcat "$root/usr/share/doc/netspan/changelog.gz" | head -n1 | grep -qF "netspan ($version)" ||
    fail "$root: the changelog does not start with version $version"
}

# run_cancelled BIN: the first chooser cancelled gives one alert, then exit status 0.
run_cancelled() {
  e2e_start "$1"
  e2e_cancel_chooser
  e2e_wait_alert
  e2e_dismiss_alert "$E2E_ALERT"
  e2e_wait_exit
  [ "$E2E_STATUS" -eq 0 ] || fail "$1: exit status $E2E_STATUS after a cancelled chooser"
}

# --- cmake --install into a scratch root ---------------------------------------------
dest=$E2E_TMP/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$E2E_TMP/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$E2E_TMP/install.log")"
check_tree "$dest"
run_cancelled "$dest/usr/bin/netspan"

# Another prefix chosen only at install time: the man page names the files under it.
cmake --install "$build" --prefix "$E2E_TMP/opt" >"$E2E_TMP/install-opt.log" 2>&1 ||
  fail "cmake --install --prefix failed: $(tail -n 5 "$E2E_TMP/install-opt.log")"
zcat "$E2E_TMP/opt/share/man/man1/netspan.1.gz" | grep -qF ".I $E2E_TMP/opt/share/netspan/netdump.ulp" ||
  fail "installed with --prefix $E2E_TMP/opt, the man page names another netdump.ulp"

# The chooser's completion mangles paths that leave the working directory; a link
# brings the installed example into it.
ln -s "$dest/usr/share/netspan/examples/a20-olinuxino-micro.lengths" "$E2E_WORK/example.lengths"
e2e_start "$dest/usr/bin/netspan"
e2e_choose example.lengths
e2e_wait_window '/usr/bin/netspan$'
e2e_focus "$E2E_WIN"
xdotool key ctrl+q
e2e_wait_exit
[ "$E2E_STATUS" -eq 0 ] || fail "exit status $E2E_STATUS after File/Quit on the shipped example"
echo "cmake --install: ok"

# --- the Debian package ---------------------------------------------------------------
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || e2e_skip "no $tool, so no package to check (cmake --install was)"
done
# Packaging an already built tree takes seconds; a private output directory keeps the
# test away from packages made with `make package`.
cpack --config "$build/CPackConfig.cmake" -B "$E2E_TMP/deb" >"$E2E_TMP/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 5 "$E2E_TMP/cpack.log")"
deb=$(ls "$E2E_TMP"/deb/netspan_*.deb 2>/dev/null)
[ -f "$deb" ] || fail "cpack made no netspan_*.deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
grep -q 'libfltk1\.3' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "the package does not depend on FLTK: $(dpkg-deb -f "$deb" Depends)"
grep -q 'libexpat1' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "the package does not depend on expat (EAGLE boards): $(dpkg-deb -f "$deb" Depends)"
root=$E2E_TMP/debroot
dpkg -x "$deb" "$root" || fail "dpkg -x failed on $deb"
check_tree "$root"
diff <(cd "$dest" && find . -type f | sort) <(cd "$root" && find . -type f | sort) ||
  fail "the package and cmake --install hold different files"
readelf -S --wide "$root/usr/bin/netspan" | grep -q '\.symtab' &&
  fail "the packaged binary is not stripped"
run_cancelled "$root/usr/bin/netspan"
echo "package $(basename "$deb"): ok"
