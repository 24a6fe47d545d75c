#!/usr/bin/python3
"""netspan's delays against KiCad 10's own DRC, net by net, board by board.

usage: delay_oracle.py [--table FILE] [BOARD ...]

Every board the KiCad 10 length oracle checks (KiCad 10's demos, Debian 12's kicad-demos, the
hand-made fixtures, $NETSPAN_BOARDS/kicad) gets, in a copy, a project with one tuning profile
for every net (the Default class names it): its own delay per millimetre on each copper
layer, a via delay per millimetre of height, a fixed delay for a through via from F.Cu to
B.Cu and one from F.Cu to In1.Cu (and one written bottom first, which KiCad never matches);
every pad with a die length gets a die delay too. KiCad 10's DRC with a rule "length (max
0ps)" then reports every net's delay ("actual", 0.01 ps), and netspan-lengths --delay
--parts must give the same: equal when they differ by at most 0.005 ps (KiCad's print), or
else within what the length oracle allows a KiCad 10 length (0.05 um of track at the fastest
layer's delay, 0.0005 ps more): a few nanometres of an arc, say, move a delay across a
rounding step of the print; or, for a net whose KiCad 10 length the length oracle knows to
differ (its KNOWN_DIFFERENCES, each explained there), by that length at one of the
profile's track delays.
Each net KiCad reports must be one netspan has a delay for, and a net netspan gives more
than 0.005 ps must be one KiCad reports.

KiCad's answers are cached by the content of the copy (board and project), the workers and
the KiCad version (tests/kicad/kicad10.py), so only a changed board costs a DRC run.

Environment: NETSPAN_LENGTHS (netspan-lengths), NETSPAN_KICAD10_ROOT, NETSPAN_KICAD_DEMOS,
NETSPAN_BOARDS, NETSPAN_ORACLE_JOBS (boards at once, default 2), NETSPAN_KICAD10_JOBS
(batches at once per board, default 2), NETSPAN_ORACLE_TABLE (where the table also goes).
Exit status: 0 all equal, 1 a difference or a failure, 77 skipped (named reason).
"""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import kicad10
import oracle_test

HERE = os.path.dirname(os.path.abspath(__file__))
WORKERS = [os.path.join(HERE, 'drc_lengths.py'), os.path.join(HERE, 'drc_delays.py')]
PROFILE = 'netspan-oracle'
EQUAL_PS = 0.005 + 1e-9
# The length oracle holds netspan's KiCad 10 lengths to KiCad's within 0.05 um: a net's delay
# may differ by that much track at the fastest layer's delay, on top of KiCad's print.
LENGTH_SLACK_UM = 0.05
DIE_DELAY_PER_MM = 6.789  # ps of die delay per mm of die length


def layer_delays():
    """Attoseconds per mm, a different value on every copper layer."""
    out = {'F.Cu': 5834567, 'B.Cu': 6456789}
    for k in range(1, 31):
        out['In%d.Cu' % k] = 6000000 + 123457 * k
    return out


def profile():
    entry = lambda layer, delay: {'signal_layer': layer, 'top_reference_layer': '',
                                  'bottom_reference_layer': '', 'width': 0,
                                  'diff_pair_gap': 0, 'delay': delay}
    override = lambda a, b, c, d, delay: {'signal_layer_from': a, 'signal_layer_to': b,
                                          'via_layer_from': c, 'via_layer_to': d,
                                          'delay': delay}
    return {'profile_name': PROFILE, 'type': 0, 'target_impedance': 50.0,
            'enable_time_domain_tuning': True,
            'layer_entries': [entry(l, d) for l, d in sorted(layer_delays().items())],
            'via_prop_delay': 7654321,
            'via_overrides': [override('F.Cu', 'B.Cu', 'F.Cu', 'B.Cu', 12345678),
                              override('F.Cu', 'In1.Cu', 'F.Cu', 'B.Cu', 3333333),
                              override('B.Cu', 'F.Cu', 'B.Cu', 'F.Cu', 99999999)]}


def with_profile(board, folder):
    """The board and its project in folder, the project giving every net the profile and the
    pads with a die length a die delay; the copy's path."""
    stem = os.path.splitext(os.path.basename(board))[0]
    with open(board, encoding='utf-8', errors='surrogateescape') as f:
        text = f.read()

    def die(m):
        return '%s (die_delay %.6f)' % (m.group(0), float(m.group(1)) * DIE_DELAY_PER_MM)
    text = re.sub(r'\(die_length ([0-9.]+)\)', die, text)
    copy = os.path.join(folder, stem + '.kicad_pcb')
    with open(copy, 'w', encoding='utf-8', errors='surrogateescape') as f:
        f.write(text)
    project = {}
    own = os.path.splitext(board)[0] + '.kicad_pro'
    if os.path.exists(own):
        with open(own, encoding='utf-8') as f:
            project = json.load(f)
    project.setdefault('meta', {'filename': stem + '.kicad_pro', 'version': 3})
    project['tuning_profiles'] = {'meta': {'version': 0},
                                  'tuning_profiles_impedance_geometric': [profile()]}
    net = project.setdefault('net_settings', {})
    # KiCad 10 reads a class's tuning profile from net_settings' format 5 on only.
    meta = net.setdefault('meta', {})
    meta['version'] = max(5, meta.get('version', 0) if isinstance(meta.get('version'), int) else 0)
    classes = net.setdefault('classes', [])
    default = [c for c in classes if isinstance(c, dict) and c.get('name') == 'Default']
    if not default:
        classes.insert(0, {'name': 'Default', 'priority': 2147483647})
        default = classes[:1]
    default[0]['tuning_profile'] = PROFILE
    with open(os.path.join(folder, stem + '.kicad_pro'), 'w', encoding='utf-8') as f:
        json.dump(project, f, indent=2, sort_keys=True)
    return copy


def ask_kicad(version, copy):
    files = kicad10.board_files(copy)[:2]
    jobs = os.environ.get('NETSPAN_KICAD10_JOBS', '2')

    def compute():
        with kicad10.scratch() as (outside, within):
            for f in files + WORKERS:
                shutil.copyfile(f, os.path.join(outside, os.path.basename(f)))
            result = kicad10.run(['python3', within + '/drc_delays.py', '--jobs', jobs,
                                  within + '/' + os.path.basename(copy)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            err = result.stderr.decode(errors='replace')
            lines = [l for l in err.splitlines() if l.startswith('cannot load')]
            return {'error': lines[-1] if lines else err.strip()[-500:]}
        return json.loads(result.stdout.decode('utf-8'))

    return kicad10.cached(kicad10.content_key(files + WORKERS, ['drc_delays', version]), compute)


def ask_netspan(program, copy):
    result = subprocess.run([program, '--delay', '--parts', copy], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError('netspan-lengths failed (%d): %s' % (
            result.returncode, result.stderr.decode(errors='replace').strip()))
    nets = {}
    for line in result.stdout.decode('utf-8').split('\n')[1:]:
        fields = line.split('\t')
        if len(fields) != 7:
            continue
        name = oracle_test.key(fields[0])
        if fields[1] == '':
            nets[name] = {'total': None, 'why': fields[6]}
        else:
            nets[name] = {'tracks': float(fields[1]), 'vias': int(fields[2]),
                          'via': float(fields[3]), 'die': float(fields[4]),
                          'total': float(fields[5])}
    return nets


def known_length(board, net, diff_ps):
    """A net whose KiCad 10 length netspan knows to differ (the length oracle's list, each
    difference measured and explained there): its delay must differ by that much track at
    one of the profile's track delays, to KiCad's print."""
    known = oracle_test.KNOWN_DIFFERENCES['kicad10'].get((board, net))
    if known is None:
        return False
    mm = known[0] / 1000
    rates = [d / 1e6 for d in layer_delays().values()]   # ps per mm
    low, high = sorted((mm * min(rates), mm * max(rates)))
    return low - EQUAL_PS <= diff_ps <= high + EQUAL_PS


def check_board(version, program, board):
    row = {'board': board, 'name': os.path.basename(board), 'failures': [], 'skipped': None}
    started = time.time()
    folder = tempfile.mkdtemp(prefix='netspan-delays-')
    try:
        copy = with_profile(board, folder)
        kicad = ask_kicad(version, copy)
        try:
            ours = ask_netspan(program, copy)
        except RuntimeError as e:
            ours = None
            row['failures'].append(str(e))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    row['seconds'] = time.time() - started
    if 'error' in kicad:
        if oracle_test.format_version(board) > oracle_test.NEWEST_FORMAT['kicad10']:
            row['skipped'] = 'KiCad 10 cannot load it: %s' % kicad['error']
        else:
            row['failures'].append(kicad['error'])
        return row
    if ours is None:
        return row
    counts = {'reported': 0, 'compared': 0, 'equal': 0, 'length': 0, 'known': 0}
    worst = (0.0, '')
    for name, net in sorted(kicad['nets'].items()):
        k = oracle_test.key(name)
        mine = ours.get(k)
        if net['actual'] is None:
            if mine is not None and mine['total'] is not None and mine['total'] > EQUAL_PS:
                row['failures'].append('%s: netspan %.6f ps, KiCad reports nothing'
                                       % (name, mine['total']))
            continue
        counts['reported'] += 1
        if mine is None or mine['total'] is None:
            row['failures'].append('%s: KiCad %s ps, netspan %s' % (
                name, net['actual'], 'has no such net' if mine is None else mine['why']))
            continue
        counts['compared'] += 1
        diff = mine['total'] - float(net['actual'])
        slack = LENGTH_SLACK_UM * max(layer_delays().values()) / 1e9
        if abs(diff) <= EQUAL_PS:
            counts['equal'] += 1
        elif abs(diff) <= EQUAL_PS + slack:
            counts['length'] += 1
        elif known_length(row['name'], name, diff):
            counts['known'] += 1
        else:
            row['failures'].append('%s: netspan %.6f ps (tracks %.6f, %d vias %.6f, die %.6f), '
                                   'KiCad %s ps' % (name, mine['total'], mine['tracks'],
                                                    mine['vias'], mine['via'], mine['die'],
                                                    net['actual']))
        if abs(diff) > abs(worst[0]):
            worst = (diff, name)
    row.update(counts)
    row['worst'] = worst
    return row


def table(rows):
    out = ['KiCad 10 DRC delays ("actual", 0.01 ps) against netspan-lengths --delay:', '',
           '| board | nets KiCad reports | compared | equal at 0.01 ps | within the length '
           'oracle\'s 0.05 um | a known length difference | largest difference | net | '
           'seconds |',
           '|---|---:|---:|---:|---:|---:|---:|---|---:|']
    total = {'reported': 0, 'compared': 0, 'equal': 0, 'length': 0, 'known': 0}
    for r in rows:
        if r['skipped']:
            out.append('| %s | skipped: %s ||||||||' % (r['name'], r['skipped'].replace('|', '/')))
            continue
        if 'reported' not in r:
            out.append('| %s | FAILED: %s ||||||||' % (r['name'], '; '.join(r['failures'])[:300]))
            continue
        for k in total:
            total[k] += r[k]
        diff, net = r['worst']
        out.append('| %s | %d | %d | %d | %d | %d | %+.4f ps | %s | %.0f |' % (
            r['name'], r['reported'], r['compared'], r['equal'], r['length'], r['known'], diff,
            net or '-', r['seconds']))
    out.append('| all | %d | %d | %d | %d | %d | | | %.0f |' % (
        total['reported'], total['compared'], total['equal'], total['length'], total['known'],
        sum(r.get('seconds', 0) for r in rows)))
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    table_path = os.environ.get('NETSPAN_ORACLE_TABLE')
    if args[:1] == ['--table']:
        table_path = args[1]
        args = args[2:]
    reason = kicad10.missing()
    if reason:
        oracle_test.skip(reason)
    version = kicad10.version()
    if not version.startswith('10.'):
        oracle_test.skip('the KiCad in %s is %r, not KiCad 10' % (kicad10.root(), version))
    program = os.environ.get('NETSPAN_LENGTHS', '')
    if not program or not os.access(program, os.X_OK):
        oracle_test.skip('netspan-lengths is not built (NETSPAN_LENGTHS=%r)' % program)
    boards, notes = (args, []) if args else oracle_test.boards_for('kicad10')
    if not boards:
        oracle_test.skip('no KiCad boards')
    jobs = int(os.environ.get('NETSPAN_ORACLE_JOBS', '2'))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        rows = list(pool.map(lambda b: check_board(version, program, b), boards))
    text = ''.join('NOTE: %s\n' % n for n in notes) + table(rows)
    failures = [(r['name'], f) for r in rows for f in r['failures']]
    if failures:
        text += '\nFAILURES (%d):\n' % len(failures) + ''.join('  %s: %s\n' % f for f in failures)
    sys.stdout.write(text)
    if table_path:
        with open(table_path, 'w', encoding='utf-8') as f:
            f.write(text)
    if failures:
        sys.exit(1)
    if sum(r.get('compared', 0) for r in rows) == 0:
        oracle_test.skip('no board could be compared')
    sys.exit(0)


if __name__ == '__main__':
    main()
