#!/usr/bin/python3
"""netspan's lengths against KiCad's own DRC, net by net, board by board.

usage: oracle_test.py kicad6|kicad9|kicad10 [--ours netspan-lengths|kicad-lengths]
                      [--table FILE] [BOARD ...]

kicad6: every kicad-demos board and every hand-made board of tests/fixtures/kicad-rules in
KiCad 6 format, against KiCad 6.0.11's DRC, netspan under `--rule kicad6`.
kicad9: the same, the KiCad 9 re-saves of the hand-made boards and every board in
$NETSPAN_BOARDS/kicad, against KiCad 9's DRC (kicad-cli), netspan under `--rule kicad9`.
kicad10: all of those, KiCad 10's own demos and Debian 12's kicad-demos, against KiCad 10's
DRC (kicad-cli in its root, tools/install-kicad10), netspan under `--rule kicad10`. KiCad
10's answers are cached by the content of the board, its project, the asking script and the
KiCad version (tests/kicad/kicad10.py), so only a changed board costs a DRC run.
BOARD arguments replace those lists.

Each net KiCad reports (its "actual", 0.1 um) must be one netspan reports, and the other
way round (a net netspan measures above 0.05 um that KiCad does not report fails), with:
  equal      the same to KiCad's 0.1 um (|difference| <= 0.05 um)
  to the um  |difference| <= 0.5 um
  truncated  KiCad 6 only: KiCad lower by at most 1 um and by no more than 1 nm per track of
             the net (KiCad 6 adds each track's length to a whole-nanometre sum)
Anything else fails. netspan's parts are checked too: its via count must be KiCad's, its
tracks within 0.5 um of KiCad's own track sum (KiCad 6: plus 1 nm per track), and under
kicad9 its pad-to-die must be KiCad's.

A board the KiCad cannot load is named in the table and skipped when its format is newer
than that KiCad's (a KiCad 10 board for KiCad 9); any other board that does not load fails.

Environment (tests/CMakeLists.txt sets these):
  NETSPAN_LENGTHS       the netspan-lengths program (--ours netspan-lengths, the default)
  NETSPAN_KICAD_LENGTHS tools/kicad-lengths (--ours kicad-lengths: tracks only, for nets
                        without vias and pad-to-die; a stand-in while netspan-lengths is new)
  NETSPAN_KICAD9_RUN    KiCad 9's run script (tools/install-kicad9)
  NETSPAN_KICAD_DEMOS   Debian's kicad-demos boards (/usr/share/kicad/demos)
  NETSPAN_BOARDS        the real boards folder (its kicad/ subfolder)
  NETSPAN_ORACLE_JOBS   boards checked at once (default 2)
  NETSPAN_ORACLE_TABLE  where the table also goes (as --table)
Exit status: 0 all equal as above, 1 a difference or a failure, 77 skipped (named reason).
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import kicad10

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures', 'kicad-rules')
WORKER = os.path.join(HERE, 'drc_lengths.py')
SYSTEM_PYTHON = '/usr/bin/python3'
NBSP = '\u00a0'
BLANKS = re.compile('[ \t\n\v\f\r\u00a0]')
# The newest board format each KiCad writes (SEXPR_BOARD_FILE_VERSION of the release).
NEWEST_FORMAT = {'kicad6': 20211014, 'kicad9': 20241229, 'kicad10': 20260206}
TOLERANCE = 1e-6     # mm; against float noise in parsing printed numbers


def skip(reason):
    print('SKIPPED: ' + reason)
    sys.exit(SKIP)


def key(name):
    """Net names compare as KiCad shows them; a blank may be written as a no-break space."""
    return BLANKS.sub(NBSP, name)


def format_version(path):
    with open(path, 'rb') as f:
        head = f.read(4096)
    m = re.search(rb'\(version\s+([0-9]+)\)', head)
    return int(m.group(1)) if m else 0


def boards_for(which):
    """The boards to check, and a note for each folder of them that is missing."""
    notes = []
    demos = os.environ.get('NETSPAN_KICAD_DEMOS', '/usr/share/kicad/demos')
    boards = sorted(glob.glob(os.path.join(demos, '*', '*.kicad_pcb')))
    if not boards:
        notes.append('no kicad-demos boards in %s (Debian package kicad-demos)' % demos)
    fixtures = sorted(glob.glob(os.path.join(FIXTURES, '*.kicad_pcb')))
    if which == 'kicad10':
        own = os.path.join(kicad10.root(), 'usr', 'share', 'kicad', 'demos')
        boards = sorted(glob.glob(os.path.join(own, '*', '*.kicad_pcb'))) + boards
    if which == 'kicad6':
        boards += [b for b in fixtures if not b.endswith('-k9.kicad_pcb')]
    else:
        boards += fixtures
        if which == 'kicad10':
            boards += sorted(glob.glob(os.path.join(SOURCE, 'tests', 'fixtures', 'kicad',
                                                    '*.kicad_pcb')))
        real = os.environ.get('NETSPAN_BOARDS', os.path.join(SOURCE, '..', 'shared', 'boards'))
        found = sorted(glob.glob(os.path.join(real, 'kicad', '*.kicad_pcb')))
        if not found:
            notes.append('no real boards in %s' % os.path.join(real, 'kicad'))
        boards += found
    return boards, notes


def kicad_command(which):
    """The command that runs the oracle script with the right KiCad, or skips."""
    if which == 'kicad10':
        reason = kicad10.missing()
        if reason:
            skip(reason)
        version = kicad10.version()
        if not version.startswith('10.'):
            skip('the KiCad in %s is %r, not KiCad 10' % (kicad10.root(), version))
        return ['kicad10', version]
    if which == 'kicad6':
        probe = subprocess.run([SYSTEM_PYTHON, '-c', 'import pcbnew; print(pcbnew.Version())'],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        version = probe.stdout.decode(errors='replace').strip()
        if probe.returncode != 0:
            skip('KiCad 6 is not installed (%s cannot import pcbnew)' % SYSTEM_PYTHON)
        if not version.startswith('6.'):
            skip('the system KiCad is %s, not KiCad 6' % version)
        return [SYSTEM_PYTHON, WORKER]
    run = os.environ.get('NETSPAN_KICAD9_RUN', os.path.join(SOURCE, 'build', 'kicad9', 'run'))
    if not os.access(run, os.X_OK):
        skip('KiCad 9 is not unpacked (no %s; make deps or tools/install-kicad9)' % run)
    probe = subprocess.run([run, 'kicad-cli', 'version'], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    version = probe.stdout.decode(errors='replace').strip()
    if probe.returncode != 0 or not version.startswith('9.'):
        skip('KiCad 9 at %s does not start (%s)' % (run, version or probe.stderr.decode()))
    return [run, SYSTEM_PYTHON, WORKER]


def ours_netspan(program, rule):
    def measure(board):
        result = subprocess.run([program, '--rule', rule, '--parts', board],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError('netspan-lengths failed (%d): %s' % (
                result.returncode, result.stderr.decode(errors='replace').strip()))
        nets = {}
        for line in result.stdout.decode('utf-8').split('\n'):
            fields = line.split('\t')
            if len(fields) != 6:
                continue
            try:
                numbers = [float(f) for f in fields[1:]]
            except ValueError:
                continue                   # a heading
            nets[key(fields[0])] = {'tracks': numbers[0], 'vias': int(numbers[1]),
                                    'via_length': numbers[2], 'die': numbers[3],
                                    'total': numbers[4]}
        return nets
    return measure


def ours_kicad_lengths(program):
    def measure(board):
        result = subprocess.run([program, board], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise RuntimeError('kicad-lengths failed: %s' % result.stderr.decode().strip())
        nets = {}
        for line in result.stdout.decode('utf-8').split('\n'):
            name, _, length = line.rpartition(' ')
            if name:
                nets[key(name)] = {'tracks': float(length), 'vias': None, 'via_length': None,
                                   'die': None, 'total': float(length)}
        return nets
    return measure


def run_kicad10(version, board):
    """KiCad 10's answer for a board, from the cache or from its DRC in the root."""
    files = kicad10.board_files(board)[:2] if board.endswith('.kicad_pcb') else [board]
    files = [f for f in files if not f.endswith('.kicad_dru')]
    jobs = os.environ.get('NETSPAN_KICAD10_JOBS', '2')

    def compute():
        with kicad10.scratch() as (outside, within):
            for f in files + [WORKER]:
                shutil.copyfile(f, os.path.join(outside, os.path.basename(f)))
            name = os.path.basename(files[0])
            result = kicad10.run(['python3', within + '/' + os.path.basename(WORKER),
                                  '--jobs', jobs, within + '/' + name],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = result.stderr.decode(errors='replace')
        if result.returncode != 0:
            lines = [l for l in err.splitlines() if l.startswith('cannot load')]
            return {'error': lines[-1] if lines else err.strip()[-500:] or
                    'exit %d' % result.returncode}
        return json.loads(result.stdout.decode('utf-8'))

    answer = kicad10.cached(kicad10.content_key(files + [WORKER], ['drc_lengths', version]),
                            compute)
    if 'error' in answer:
        return None, answer['error']
    answer['board'] = board
    return answer, None


def run_kicad(command, board, home):
    if command[0] == 'kicad10':
        return run_kicad10(command[1], board)
    env = dict(os.environ, HOME=home)
    result = subprocess.run(command + [board], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env)
    err = result.stderr.decode(errors='replace')
    if result.returncode != 0:
        lines = [l for l in err.splitlines() if l.startswith('cannot load')]
        return None, (lines[-1] if lines else err.strip()[-500:] or 'exit %d' % result.returncode)
    return json.loads(result.stdout.decode('utf-8')), None


def recorded_actuals():
    """{(board file, net): (KiCad version, actual)} of fixtures' kicad-actual.tsv, for the
    KiCad of this run."""
    path = os.path.join(FIXTURES, 'kicad-actual.tsv')
    if not os.path.exists(path):
        return {}, {}
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    heading = lines[0].split('\t')
    versions = {'kicad6': heading[2].split()[-1], 'kicad9': heading[3].split()[-1]}
    table = {}
    for line in lines[1:]:
        if line:
            board, net, six, nine = line.split('\t')
            table[(board, net)] = {'kicad6': six, 'kicad9': nine}
    return versions, table


RECORDED_VERSIONS, RECORDED = recorded_actuals()


def check_recorded(which, row, board, kicad):
    """KiCad's answers on the hand-made boards must still be those recorded for the tests
    that run without KiCad (only for the very KiCad version recorded)."""
    if os.path.dirname(os.path.abspath(board)) != FIXTURES or \
            not kicad['kicad'].startswith(RECORDED_VERSIONS.get(which, '?')):
        return
    name = os.path.basename(board)
    for net, value in kicad['nets'].items():
        recorded = RECORDED.get((name, net), {}).get(which)
        if recorded != (value['actual'] or '-'):
            row['failures'].append('%s: KiCad %s reports %s, kicad-actual.tsv says %s (run '
                                   'tests/kicad/record_fixtures.py after changing the boards)'
                                   % (net, kicad['kicad'], value['actual'] or '-', recorded))


def check_board(which, command, measure, board, home):
    """One board's row of the table, and its failures."""
    row = {'board': board, 'name': os.path.basename(board), 'failures': [], 'skipped': None}
    ours_error = None
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        ours_future = pool.submit(measure, board)
        kicad, error = run_kicad(command, board, home)
        try:
            ours = ours_future.result()
        except Exception as e:     # reported as a failure of this board
            ours = None
            ours_error = str(e)
    if kicad is None:
        if format_version(board) > NEWEST_FORMAT[which]:
            row['skipped'] = 'KiCad %s cannot load it (format %d): %s' % (
                which[5:], format_version(board), error)
        else:
            row['failures'].append(error)
        return row
    row['kicad'] = kicad['kicad']
    check_recorded(which, row, board, kicad)
    if ours is None:
        row['failures'].append(ours_error)
        return row
    tracks_only = all(v['vias'] is None for v in ours.values())
    counts = {'reported': 0, 'compared': 0, 'equal': 0, 'um': 0, 'truncated': 0,
              'not_compared': 0, 'known': 0}
    worst = (0.0, '', '')
    for name, net in sorted(kicad['nets'].items()):
        k = key(name)
        mine = ours.get(k)
        if net['actual'] is None:
            if mine is not None and mine['total'] > 0.00005 and not tracks_only:
                row['failures'].append('%s: netspan %.6f mm, KiCad reports nothing'
                                       % (name, mine['total']))
            continue
        counts['reported'] += 1
        theirs = float(net['actual'])
        if mine is None:
            row['failures'].append('%s: KiCad %s mm, netspan has no such net' % (name, net['actual']))
            continue
        if tracks_only and (net['vias'] or (which != 'kicad6' and net['die_nm'])):
            counts['not_compared'] += 1
            continue
        counts['compared'] += 1
        diff_um = (mine['total'] - theirs) * 1000
        truncation_um = net['segments'] * 0.001 + 0.05
        # A known difference is named as such however small, so that "to the um" stays
        # the rounding of KiCad's print alone.
        if abs(diff_um) <= 0.05 + TOLERANCE * 1000:
            counts['equal'] += 1
            why = 'equal at 0.1 um'
        elif known_difference(which, row['name'], name, diff_um):
            counts['known'] += 1
            why = 'known: ' + KNOWN_DIFFERENCES[which][(row['name'], name)][1]
        elif abs(diff_um) <= 0.5 + TOLERANCE * 1000:
            counts['um'] += 1
            why = 'rounding at 0.1 um'
        elif which == 'kicad6' and 0 < diff_um <= min(1.0, truncation_um) + TOLERANCE * 1000:
            counts['truncated'] += 1
            why = 'KiCad 6 truncates each of the %d tracks to whole nm' % net['segments']
        else:
            why = 'DIFFERENT'
            row['failures'].append('%s: netspan %.6f mm, KiCad %s mm (%+.2f um; tracks %.4f mm '
                                   'in %d pieces, vias %s, die %.4f mm)' % (
                                       name, mine['total'], net['actual'], diff_um,
                                       net['tracks_nm'] / 1e6, net['segments'],
                                       ', '.join('%s-%s' % (v[0], v[1]) for v in net['vias'])
                                       or 'none', net['die_nm'] / 1e6))
        if abs(diff_um) > abs(worst[0]):
            worst = (diff_um, name, why)
        if not tracks_only:
            check_parts(which, row, name, net, mine, kicad.get('use_height', True))
    known = {key(n) for n in kicad['nets']}
    for k, mine in ours.items():
        if mine['total'] > 0.00005 and not tracks_only and k not in known:
            row['failures'].append('%s: netspan %.6f mm, not a net KiCad knows' % (k, mine['total']))
    row.update(counts)
    row['worst'] = worst
    return row


# The differences left, each measured and explained; the test holds them to the value
# measured (to KiCad's 0.1 um), so that a change either way is seen.
KNOWN_DIFFERENCES = {'kicad10': {
    ('vme-wren.kicad_pcb', 'GND'): (
        -15.64, 'KiCad merges a net\'s lines in the order of their addresses in memory (a '
        'std::set of pointers), and a run with both ends in one via or pad is clipped at the '
        'end that order makes its start; netspan takes the file\'s order'),
    # Measured to the nanometre by bisecting a length limit: KiCad 21,410,272 nm, netspan
    # 21,410,227; with the resistor's footprint moved first in the file both give 21,410,272,
    # moved last both 21,410,227.
    ('k8-smkent-ip5306-ups.kicad_pcb', 'BAT_SENSE'): (
        -0.07, 'KiCad clips a run to the net\'s pads in the order of their addresses in memory, '
        'and a clip draws each arc it keeps anew for no width, so the pad clipped second cuts '
        'its arc at other points: here the resistor\'s pad comes before the header\'s, '
        'against the file\'s order, which netspan takes'),
    # KiCad 101,444,053 nm, netspan 101,444,310, on Debian's copy and KiCad 10's alike; with
    # the board's tracks in the reverse order both give 101,444,133.
    ('StickHub.kicad_pcb', '+5V'): (
        +0.21, 'KiCad merges the net\'s tracks in the order of their addresses in memory, '
        'which decides the way each run goes and so where its arcs are cut at pads and vias; '
        'netspan takes the file\'s order'),
}}


def known_difference(which, board, net, diff_um):
    known = KNOWN_DIFFERENCES.get(which, {}).get((board, net))
    return known is not None and abs(diff_um - known[0]) <= 0.05 + TOLERANCE * 1000


def check_parts(which, row, name, net, mine, use_height):
    # KiCad 10 leaves vias out, their number too, where the project uses no via heights.
    vias = len(net['vias']) if use_height or which != 'kicad10' else 0
    if mine['vias'] != vias:
        row['failures'].append('%s: netspan counts %d vias, KiCad %d'
                               % (name, mine['vias'], vias))
    slack_um = 0.5 + (net['segments'] * 0.001 if which == 'kicad6' else 0)
    if which != 'kicad10' and abs(mine['tracks'] - net['tracks_nm'] / 1e6) * 1000 > slack_um + TOLERANCE * 1000:
        row['failures'].append('%s: netspan tracks %.6f mm, KiCad\'s own %.6f mm'
                               % (name, mine['tracks'], net['tracks_nm'] / 1e6))
    if which != 'kicad6' and abs(mine['die'] - net['die_nm'] / 1e6) * 1000 > 0.5:
        row['failures'].append('%s: netspan pad-to-die %.6f mm, KiCad\'s pads %.6f mm'
                               % (name, mine['die'], net['die_nm'] / 1e6))


def table(which, rows, ours_name):
    out = ['KiCad %s DRC "actual" against %s (%s):' % (which[5:], ours_name,
                                                      'tracks only' if ours_name == 'kicad-lengths'
                                                      else 'rule %s' % which),
           '',
           '| board | nets KiCad reports | compared | equal at 0.1 um | to the um (rounding) '
           '| within 1 um (KiCad 6 truncation) | known | largest difference | net, why |',
           '|---|---:|---:|---:|---:|---:|---:|---:|---|']
    total = {'reported': 0, 'compared': 0, 'equal': 0, 'um': 0, 'truncated': 0, 'known': 0}
    for r in rows:
        if r['skipped']:
            out.append('| %s | skipped: %s ||||||||' % (r['name'], r['skipped'].replace('|', '/')))
            continue
        if 'reported' not in r:
            out.append('| %s | FAILED: %s ||||||||' % (r['name'], '; '.join(r['failures'])[:300]))
            continue
        for k in total:
            total[k] += r[k]
        diff, net, why = r['worst']
        out.append('| %s | %d | %d | %d | %d | %d | %d | %+.3f um | %s |' % (
            r['name'], r['reported'], r['compared'], r['equal'], r['um'], r['truncated'],
            r['known'], diff, '%s: %s' % (net, why) if net else '-'))
    out.append('| all | %d | %d | %d | %d | %d | %d | | |' % (
        total['reported'], total['compared'], total['equal'], total['um'], total['truncated'],
        total['known']))
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    if not args or args[0] not in ('kicad6', 'kicad9', 'kicad10'):
        sys.stderr.write(__doc__)
        sys.exit(2)
    which = args.pop(0)
    ours_name = 'netspan-lengths'
    table_path = os.environ.get('NETSPAN_ORACLE_TABLE')
    while args and args[0].startswith('--'):
        option = args.pop(0)
        if option == '--ours':
            ours_name = args.pop(0)
        elif option == '--table':
            table_path = args.pop(0)
        else:
            sys.exit('unknown option %s' % option)
    boards, notes = (args, []) if args else boards_for(which)
    if not boards:
        skip('no KiCad boards (kicad-demos not installed, no fixtures)')
    command = kicad_command(which)
    if ours_name == 'netspan-lengths':
        program = os.environ.get('NETSPAN_LENGTHS', '')
        if not program or not os.access(program, os.X_OK):
            skip('netspan-lengths is not built (NETSPAN_LENGTHS=%r)' % program)
        measure = ours_netspan(program, which)
    else:
        program = os.environ.get('NETSPAN_KICAD_LENGTHS',
                                 os.path.join(SOURCE, 'tools', 'kicad-lengths'))
        measure = ours_kicad_lengths(program)
    jobs = int(os.environ.get('NETSPAN_ORACLE_JOBS', '2'))
    home = tempfile.mkdtemp(prefix='netspan-oracle-home-')
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            rows = list(pool.map(lambda b: check_board(which, command, measure, b, home), boards))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    text = ''.join('NOTE: %s\n' % note for note in notes) + table(which, rows, ours_name)
    failures = [(r['name'], f) for r in rows for f in r['failures']]
    if failures:
        text += '\nFAILURES (%d):\n' % len(failures) + ''.join(
            '  %s: %s\n' % f for f in failures)
    sys.stdout.write(text)
    if table_path:
        with open(table_path, 'w', encoding='utf-8') as f:
            f.write(text)
    compared = sum(r.get('compared', 0) for r in rows)
    if failures:
        sys.exit(1)
    if compared == 0:
        skip('no board could be compared: ' + '; '.join(
            '%s: %s' % (r['name'], r['skipped']) for r in rows if r['skipped']))
    sys.exit(0)


if __name__ == '__main__':
    main()
