# The NSIS installer under wine, silently: it installs the programs, the docs, the EAGLE
# script and the plugin, with a Start-menu entry and an uninstall entry; the uninstaller takes
# all of it away again. (Silent, it answers no to copying the plugin into KiCad's folders.)
#   NETSPAN_SETUP, WINEPREFIX.
set -u
here=$(dirname "$0")
[ -f "${NETSPAN_SETUP:-}" ] || { echo "SKIPPED: no ${NETSPAN_SETUP:-installer} (make windows with nsis)"; exit 77; }
"$here/wine" cmd /c exit 0 || exit $?
fail() { echo "FAIL: $*"; exit 1; }
target='C:\netspan-installer-test'
dir=$WINEPREFIX/drive_c/netspan-installer-test
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/netspan.lnk"
rm -rf "$dir"
"$here/wine" "$NETSPAN_SETUP" /S "/D=$target" || fail "the installer failed"
for f in netspan.exe netspan-lengths.exe netdump.ulp README.md LICENSE.txt uninstall.exe \
         docs/windows.md kicad/netspan_lengths/plugin.py; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ -f "$menu" ] || fail "no Start-menu entry"
"$here/wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\netspan' \
  /v DisplayVersion | grep -q DisplayVersion || fail "no uninstall entry"
"$here/wine" "$dir/uninstall.exe" /S "_?=$target" || fail "the uninstaller failed"
[ ! -e "$dir/netspan.exe" ] && [ ! -e "$dir/docs" ] && [ ! -e "$menu" ] ||
  fail "the uninstaller left netspan behind"
rm -rf "$dir"
echo "installer under wine: ok"
