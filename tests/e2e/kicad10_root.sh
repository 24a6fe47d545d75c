# Sourced by the KiCad editor tests (after lib.sh) to run KiCad 10 from its Debian 13 root
# (tools/install-kicad10, started by tools/kicad10-run). The test's scratch folder moves into
# the root's /tmp and a link of the same name in this /tmp points there, so that every path
# (the board, HOME, the lengths file the plugin writes and netspan watches) is the same path
# inside and outside. The test's X server is reached through its socket folder, bound into
# the root for the test's life. Sets run (the command that starts a KiCad 10 program in the
# caller's working folder) and plugin_source (the plugin's source tree as KiCad sees it).
# Exits 77 (SKIPPED) without the root or without root's privileges to enter it.
k10_root=${NETSPAN_KICAD10_ROOT:-$SOURCE/build/kicad10}
[ "$(id -u)" = 0 ] || e2e_skip "entering KiCad 10's root takes root's privileges"
[ -x "$k10_root/usr/bin/pcbnew" ] || e2e_skip "no KiCad 10 root $k10_root (tools/install-kicad10)"
k10_root=$(cd "$k10_root" && pwd -P)
case $DISPLAY in :*) ;; *) fail "KiCad 10 needs a local display, not '$DISPLAY'" ;; esac

k10_name=$(basename "$E2E_TMP")
rm -rf "$E2E_TMP"
mkdir "$k10_root/tmp/$k10_name"
ln -s "$k10_root/tmp/$k10_name" "/tmp/$k10_name"
E2E_TMP=/tmp/$k10_name
E2E_WORK=$E2E_TMP/work
mkdir "$E2E_WORK"
k10_x11=$k10_root/tmp/.X11-unix
k10_mounted=0
# e2e_cleanup's hook: the editor is gone by then; the binding goes, and the folder in the
# root with the link unless a failure keeps it.
k10_leave() {
  [ "$k10_mounted" = 1 ] && umount "$k10_x11"
  [ -e "$E2E_TMP" ] || rm -rf "${k10_root:?}/tmp/$k10_name"
}
E2E_EXIT_HOOKS+=(k10_leave)
# bash skips its EXIT trap when a signal ends it: ended by a signal (Ctrl+C, ctest's kill at
# a timeout that sends SIGTERM), it exits instead, so that the binding goes all the same.
trap 'exit 143' TERM INT HUP
mkdir -p "$k10_x11"
mount --bind /tmp/.X11-unix "$k10_x11" || e2e_skip "cannot bind /tmp/.X11-unix into $k10_root"
k10_mounted=1

plugin_source=$E2E_TMP/src
mkdir -p "$plugin_source/tools"
cp -r "$SOURCE/kicad" "$plugin_source/kicad"
cp "$SOURCE/tools/install-kicad-plugin" "$plugin_source/tools/"
cat >"$E2E_TMP/kicad10" <<RUN
#!/bin/sh
# chroot starts in /: the program goes back to the caller's folder, the same path inside.
KICAD10_HOME=\$HOME exec "$SOURCE/tools/kicad10-run" "$k10_root" /usr/bin/env DISPLAY="$DISPLAY" \\
  /bin/sh -c 'cd "\$0" && exec "\$@"' "\$PWD" "\$@"
RUN
chmod +x "$E2E_TMP/kicad10"
run=("$E2E_TMP/kicad10")
