#!/usr/bin/python3
"""Writes what KiCad 6 and KiCad 9 report for every net of the hand-made boards into
tests/fixtures/kicad-rules/kicad-actual.tsv, so that tests without KiCad can hold netspan's
rules to KiCad's own answers (and the oracle test notices when a KiCad answers otherwise).

usage: record_fixtures.py [KICAD9_RUN]      (default build/kicad9/run)

Columns (tab-separated; the heading names the two KiCad versions): board file, net (as KiCad shows it), "actual" of
KiCad 6.0.11 (empty for a KiCad 9 save, which KiCad 6 cannot read), "actual" of KiCad 9.0.8;
mm as KiCad prints them, "-" where KiCad reports nothing (total 0).
"""

import glob
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, '..', 'fixtures', 'kicad-rules'))
WORKER = os.path.join(HERE, 'drc_lengths.py')
TABLE = os.path.join(FIXTURES, 'kicad-actual.tsv')


def actuals(command, board, home):
    out = subprocess.run(command + [WORKER, board], check=True, stdout=subprocess.PIPE,
                         env=dict(os.environ, HOME=home)).stdout
    return {name: net['actual'] or '-' for name, net in json.loads(out)['nets'].items()}


def main():
    run = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', 'build', 'kicad9', 'run')
    with tempfile.TemporaryDirectory() as home:
        versions = [subprocess.run(command + ['-c', 'import pcbnew; print(pcbnew.Version())'],
                                   check=True, stdout=subprocess.PIPE,
                                   env=dict(os.environ, HOME=home)).stdout.decode().strip()
                    for command in (['/usr/bin/python3'], [run, '/usr/bin/python3'])]
        lines = ['board\tnet\tkicad %s\tkicad %s' % tuple(v.split('+')[0] for v in versions)]
        for board in sorted(glob.glob(os.path.join(FIXTURES, '*.kicad_pcb'))):
            nine = actuals([run, '/usr/bin/python3'], board, home)
            six = {} if board.endswith('-k9.kicad_pcb') else actuals(['/usr/bin/python3'], board, home)
            for name in sorted(nine):
                assert '\t' not in name and '\n' not in name, name
                lines.append('%s\t%s\t%s\t%s' % (os.path.basename(board), name, six.get(name, ''),
                                                 nine[name]))
    with open(TABLE, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
