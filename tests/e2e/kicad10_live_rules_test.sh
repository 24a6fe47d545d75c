# Live verdicts from the plugin in KiCad 10's PCB editor, from its root: kicad_live_rules.sh.
NETSPAN_LIVE_KICAD=10 exec bash "$(dirname "$0")/kicad_live_rules.sh"
