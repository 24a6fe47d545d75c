# The KiCad plugin in KiCad 9's PCB editor, installed from its package for KiCad's Plugin and
# Content Manager where that puts it: kicad_plugin_test.sh, run through KiCad 9's run script.
NETSPAN_PLUGIN_KICAD=9 NETSPAN_PLUGIN_INSTALL=pcm exec bash "$(dirname "$0")/kicad_plugin_test.sh"
