#!/usr/bin/python3
"""The spans of the series parts in netspan's chains against tools/kicad-lengths --spans.

Every part line of `netspan-lengths --chains --parts BOARD` (REF.PAD-REF.PAD and its span)
must be a pad pair kicad-lengths reads from the same board by itself (footprint position
and angle, pad position) with the same span to the nanometre. Boards: the series-part
fixtures, KiCad 10's Jetson AGX Thor baseboard (inside its root) and every KiCad board of
$NETSPAN_BOARDS/kicad; a missing folder is named, the fixtures are always there.

Environment: NETSPAN_LENGTHS, NETSPAN_KICAD_LENGTHS, NETSPAN_FIXTURES, NETSPAN_BOARDS,
NETSPAN_KICAD10_ROOT. Exit status 0, 1 on a difference, 77 without netspan-lengths.
"""

import concurrent.futures
import glob
import os
import subprocess
import sys

SKIP = 77


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError('%s failed (%d): %s' % (os.path.basename(command[0]),
                                                  result.returncode,
                                                  result.stderr.decode(errors='replace')))
    return result.stdout.decode('utf-8')


def theirs(program, board):
    """{REF.A-REF.B: [span text]}, each pair in both directions."""
    pairs = {}
    for line in run([program, '--spans', board]).splitlines():
        piece, span = line.split('\t')
        pairs.setdefault(piece, []).append(span)
        first, _, second = piece.partition('-')
        if first.count('.') and second.count('.'):
            # A reference may hold '-' itself: the reversed form is only needed where the
            # split is plain, and a reference with a '-' is looked up as written.
            pairs.setdefault(second + '-' + first, []).append(span)
    return pairs


def check(ours_program, their_program, board):
    parts = []
    for line in run([ours_program, '--chains', '--parts', board]).splitlines():
        fields = line.split('\t')
        if len(fields) == 5 and fields[1] == 'part':
            parts.append((fields[0], fields[2], fields[3]))
    pairs = theirs(their_program, board)
    failures = []
    for chain, piece, span in parts:
        found = pairs.get(piece)
        if found is None:
            failures.append('%s: chain %s: part %s (span %s) is no pad pair kicad-lengths '
                            'reads' % (os.path.basename(board), chain, piece, span))
        elif span not in found:
            failures.append('%s: chain %s: %s spans %s mm, kicad-lengths %s mm'
                            % (os.path.basename(board), chain, piece, span, ' or '.join(found)))
    return len(parts), failures


def main():
    ours = os.environ.get('NETSPAN_LENGTHS', '')
    if not ours or not os.access(ours, os.X_OK):
        print('SKIPPED: netspan-lengths is not built (NETSPAN_LENGTHS=%r)' % ours)
        return SKIP
    their = os.environ['NETSPAN_KICAD_LENGTHS']
    fixtures = os.path.join(os.environ['NETSPAN_FIXTURES'], 'chains')
    boards = sorted(glob.glob(os.path.join(fixtures, '*.kicad_pcb')))
    notes = []
    root = os.environ.get('NETSPAN_KICAD10_ROOT', '')
    jetson = glob.glob(os.path.join(root, 'usr', 'share', 'kicad', 'demos',
                                    'jetson-agx-thor-baseboard', '*.kicad_pcb'))
    if not jetson:
        notes.append('no Jetson AGX Thor baseboard (KiCad 10 root %r)' % root)
    real = sorted(glob.glob(os.path.join(os.environ.get('NETSPAN_BOARDS', ''), 'kicad',
                                         '*.kicad_pcb')))
    if not real:
        notes.append('no real boards in %s/kicad' % os.environ.get('NETSPAN_BOARDS', ''))
    boards += jetson + real
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        rows = list(pool.map(lambda b: (b, check(ours, their, b)), boards))
    failures = []
    print('| board | parts in chains | spans equal |\n|---|---:|---:|')
    for board, (count, bad) in rows:
        print('| %s | %d | %d |' % (os.path.basename(board), count, count - len(bad)))
        failures += bad
    for note in notes:
        print('NOTE: ' + note)
    fixture_parts = sum(count for board, (count, _) in rows if board.startswith(fixtures))
    # C1, C2, R1, RN1's two pairs, R2, R3, C4 and R4 on each of the three boards.
    if fixture_parts != 27:
        failures.append('the fixtures give %d parts in chains, not 9 on each of three boards'
                        % fixture_parts)
    if jetson and dict(rows)[jetson[0]][0] == 0:
        failures.append('no part in a chain on the Jetson baseboard')
    for f in failures:
        print('FAILED: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
