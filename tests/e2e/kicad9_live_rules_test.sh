# Live verdicts from the plugin in KiCad 9's PCB editor: kicad_live_rules.sh.
NETSPAN_LIVE_KICAD=9 exec bash "$(dirname "$0")/kicad_live_rules.sh"
