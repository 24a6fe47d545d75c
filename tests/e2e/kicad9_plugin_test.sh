# The KiCad plugin in KiCad 9's PCB editor: kicad_plugin_test.sh, run through KiCad 9's run
# script (tools/install-kicad9).
NETSPAN_PLUGIN_KICAD=9 exec bash "$(dirname "$0")/kicad_plugin_test.sh"
