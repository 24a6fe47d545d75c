# The KiCad plugin in KiCad 10's PCB editor, from its root: kicad_plugin_test.sh.
NETSPAN_PLUGIN_KICAD=10 exec bash "$(dirname "$0")/kicad_plugin_test.sh"
