#!/usr/bin/python3
"""The plugin's KiCad 10 path inside KiCad 10's own pcbnew (python3 in its root,
tools/install-kicad10) against KiCad 10's DRC, net by net, board by board.

usage: plugin10_test.py [BOARD ...]

Every board of the KiCad 10 oracle (tests/kicad/oracle_test.py kicad10) up to 20 MB
(NETSPAN_PLUGIN10_MAX_MB) is written by
`python3 -m netspan_lengths BOARD OUT` in the root; each net KiCad reports must be in the
file at KiCad's "actual" rounded to the micrometre (the file's three decimals: within
0.5 um of KiCad's 0.1 um print), and a net KiCad does not report must be 0.000. KiCad's
answers come from the oracle's cache. A board made here of routed nets whose names KiCad
shows otherwise than they are stored (NAMES) goes with them: the file must name each as
KiCad's DRC report does; and boards whose (setup) stands elsewhere among the first sections
(plugin_test.SECTION_ORDERS), whose vias KiCad may measure in a stackup built otherwise.
Exit status 0 all equal, 1 a difference, 77 skipped.
"""

import concurrent.futures
import os
import shutil
import sys
import tempfile

import kicad10
import oracle_test
import plugin_test

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = os.path.join(HERE, '..', '..', 'kicad', 'netspan_lengths')
SLACK_UM = 0.5 + 1e-3
# (stored name, mm of its one track): escapes inside and beside markup, as on vme-wren's
# "unconnected-(IC3-~{SUSPEND{slash}}RI_SCI-Pad1)", which KiCad shows as ~{SUSPEND/}RI_SCI.
NAMES = [(b'~{SUSPEND{slash}}RI', 1), (b'X{slash}~{Y}', 2), (b'~{a{slash}b}c', 3),
         (b'{x{slash}}', 4), (b'~{RESET}{slash}', 5), (b'{{slash}}', 6)]


def plugin_lengths(board):
    """{name as written: mm} of the plugin's file for the board, run in KiCad 10."""
    with kicad10.scratch() as (outside, within):
        shutil.copytree(PLUGIN, os.path.join(outside, 'netspan_lengths'))
        for f in kicad10.board_files(board):
            shutil.copyfile(f, os.path.join(outside, os.path.basename(f)))
        name = os.path.basename(board)
        result = kicad10.run(['sh', '-c', 'cd "$0" && python3 -m netspan_lengths "$1" "$2"',
                              within, within + '/' + name, within + '/out.lengths'],
                             stdout=-1, stderr=-1)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.decode(errors='replace')[-400:])
        with open(os.path.join(outside, 'out.lengths'), encoding='utf-8') as f:
            text = f.read()
    out = {}
    for line in text.splitlines():
        if line == '# netspan lengths file':
            break       # where the records end: the block that says where they come from
        name, _, value = line.rpartition(' ')
        out[oracle_test.key(name)] = float(value)
    return out


def check(version, board):
    kicad, error = oracle_test.run_kicad10(version, board)
    if kicad is None:
        return board, 0, 0, ['KiCad 10 cannot load it: %s' % error]
    ours = plugin_lengths(board)
    failures, compared, equal = [], 0, 0
    for name, net in kicad['nets'].items():
        theirs = float(net['actual']) if net['actual'] else 0.0
        mine = ours.get(oracle_test.key(name))
        if mine is None:
            failures.append('%s: not in the file' % name)
            continue
        compared += 1
        if abs(mine - theirs) * 1000 <= SLACK_UM:
            equal += 1
        else:
            failures.append('%s: plugin %.3f mm, KiCad %s' % (name, mine, net['actual']))
    return board, compared, equal, failures


def main():
    reason = kicad10.missing()
    if reason:
        print('SKIPPED: ' + reason)
        sys.exit(77)
    version = kicad10.version()
    # The plugin computes in KiCad's Python, a minute or more on each of the two largest
    # demos (81 and 67 MB) on a small machine: they are left to netspan's oracle unless
    # NETSPAN_PLUGIN10_MAX_MB says otherwise.
    limit = float(os.environ.get('NETSPAN_PLUGIN10_MAX_MB', '20')) * 1e6
    folder = tempfile.mkdtemp(prefix='netspan-plugin10-')
    names = os.path.join(folder, 'names.kicad_pcb')
    with open(names, 'wb') as f:
        f.write(plugin_test.hand_made_board(NAMES))
    orders = [plugin_test.order_board(folder, *order) for order in plugin_test.SECTION_ORDERS]
    boards = sys.argv[1:] or [b for b in oracle_test.boards_for('kicad10')[0]
                              if os.path.getsize(b) <= limit] + [names] + orders
    jobs = int(os.environ.get('NETSPAN_ORACLE_JOBS', '2'))
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            rows = list(pool.map(lambda b: check(version, b), boards))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    failed = 0
    print('| board | nets | equal to the um |')
    print('|---|---:|---:|')
    for board, compared, equal, failures in rows:
        print('| %s | %d | %d |' % (os.path.basename(board), compared, equal))
    for board, compared, equal, failures in rows:
        for f in failures:
            failed += 1
            print('  %s: %s' % (os.path.basename(board), f))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
