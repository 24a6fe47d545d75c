#!/usr/bin/python3
"""Every net's delay as KiCad 10's own DRC reports it ("actual" of a length violation in ps).

usage: drc_delays.py BOARD.kicad_pcb [--jobs N]

Run it with python3 inside KiCad 10's root (tools/kicad10-run), beside drc_lengths.py, whose
way of asking it follows: a copy of the board and its project in a temporary folder beside a
rule file that limits every net to 0 ps, asked in batches of 199 nets where the board has
more. The project must give the nets a tuning profile with time-domain tuning (the caller
makes one); a net whose delay is 0 is not reported ("actual" null).

Output (stdout, JSON) as drc_lengths.py's, each net's "actual" in ps as KiCad prints it
(two decimals, or as 1.000e-05 for a delay under a hundredth of a picosecond).
"""

import re

import drc_lengths

drc_lengths.RULES = '(version 1)\n(rule "all" (constraint length (max 0ps)))\n'
drc_lengths.ACTUAL = re.compile(
    r'actual:? (-?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?) ps\)\s*$')
_batch_rules = drc_lengths.batch_rules


def batch_rules(raws):
    return _batch_rules(raws).replace('(max 0mm)', '(max 0ps)')


drc_lengths.batch_rules = batch_rules

if __name__ == '__main__':
    drc_lengths.main()
