#!/usr/bin/python3
"""Every net's length as KiCad's own DRC reports it ("actual" of a length violation).

usage: drc_lengths.py BOARD.kicad_pcb [--keep DIR] [--nets FILE] [--jobs N]

Run it with the Python that imports the pcbnew of the KiCad to ask: /usr/bin/python3 for
Debian 12's KiCad 6, `build/kicad9/run /usr/bin/python3` for KiCad 9 (whose kicad-cli must
then be first on PATH, as the run script arranges), python3 inside KiCad 10's root
(tools/kicad10-run).

How: a copy of the board (with its .kicad_pro, whose settings the DRC reads; every other
check turned off there, which changes what KiCad reports but not what it measures) goes
into a temporary folder beside a rule file that limits every net to 0 mm, so every net KiCad
measures above 0 comes back as a length violation carrying KiCad's "actual" length.
KiCad 6 runs its DRC in this process (pcbnew.WriteDRCReport, text report); KiCad 9 and 10
run `kicad-cli pcb drc --format json`. Nothing is written beside the board itself.

KiCad 10's DRC reports at most 199 violations of a type, so on a board with more nets it is
asked in batches, each rule's condition naming at most 199 nets (`A.NetName == '...'`, the
stored name), up to --jobs batches at once (default 2). --nets FILE (one stored name a line)
asks for those nets only; the others come back with "actual" null and "asked" false.

A violation names its net only inside item descriptions ("Via [/CLOCK-RB6] on ..."), and
a net's name may hold brackets and blanks, so each reported item is matched to a net by
what KiCad knows of it: its uuid (KiCad 9's JSON) or its position (KiCad 6's text report:
a track's ends, an arc's middle and centre, a via), and the bracketed name must agree. Every violation must land on exactly one net,
and no net twice.

Output (stdout, JSON): {"kicad": version, "board": path, "use_height": the project's
use_height_for_length_calcs, "nets": {name: {...}}} where
name is the net's name as KiCad shows it (its {slash}-style escapes decoded) and each net
has "actual" (KiCad's printed text, mm, or null when KiCad reported no violation),
"raw" (the name as stored), "tracks_nm" (float sum of KiCad's own track and arc lengths
on copper), "segments", "vias" ([[top, bottom, type], ...] by layer name), "pads" and
"die_nm" (sum of the pads' die lengths). Net 0 (no net) is left out. Exit 1 with a
message on stderr when KiCad cannot load the board (the message starts "cannot load").
"""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

RULES = '(version 1)\n(rule "all" (constraint length (max 0mm)))\n'
# KiCad 10's DRC stops reporting a violation type after this many (ERROR_LIMIT).
REPORT_LIMIT = 199
ACTUAL = re.compile(r'actual:? (-?[0-9]+(?:\.[0-9]+)?) mm\)\s*$')
BRACE_WORDS = {'dblquote': '"', 'quote': "'", 'lt': '<', 'gt': '>', 'backslash': '\\',
               'slash': '/', 'bar': '|', 'comma': ',', 'colon': ':', 'space': ' ',
               'dollar': '$', 'tab': '\t', 'return': '\n', 'brace': '{'}


def unescape(name):
    """KiCad's UnescapeString for net names, as it is written there: a '{' takes all up to
    its matching '}', and what lies between is undone again on its own; a known word
    stands for its character unless markup (~, ^, _, $) opens that brace. So
    ~{A{slash}}B shows as ~{A/}B, as KiCad's DRC report and its editor show it. Recursive
    as KiCad's, so as deep as a name's run of unclosed braces: real names only."""
    out, i, n = [], 0, len(name)
    while i < n:
        if name[i] != '{':
            out.append(name[i])
            i += 1
            continue
        depth, j = 1, i + 1
        while j < n:
            depth += {'{': 1, '}': -1}.get(name[j], 0)
            if depth == 0:
                break
            j += 1
        inner = name[i + 1:j]
        if j >= n:
            out.append('{' + unescape(inner))
        elif i > 0 and name[i - 1] in '~^_$':
            out.append('{' + unescape(inner) + '}')
        else:
            out.append(BRACE_WORDS.get(inner, '{' + unescape(inner) + '}'))
        i = j + 1
    return ''.join(out)


def load(pcbnew, path, shown_path, started):
    """The board, or exit 1 with KiCad's reason (from pcbnew, else from kicad-cli)."""
    reason = ''
    try:
        board = pcbnew.LoadBoard(path)
    except Exception as error:             # KiCad raises IO_ERROR for a file it cannot read
        board = None
        reason = str(error)
    if board is not None:
        return board
    if started:
        reason += '\n' + started[0].communicate()[0].decode(errors='replace')
    lines = []
    for line in reason.replace(path, shown_path).splitlines():
        if line.strip() and line.strip() not in lines and line.strip() != 'Full error text:':
            lines.append(line.strip())
    sys.stderr.write('cannot load %s: %s\n' % (shown_path, ' / '.join(lines) or 'no reason given'))
    sys.exit(1)


def layer_name(board, layer):
    return str(board.GetStandardLayerName(layer)) if hasattr(board, 'GetStandardLayerName') \
        else str(board.GetLayerName(layer))


def survey(pcbnew, board):
    """What KiCad itself holds of each net, and an index from item to net for the report."""
    nets = {}
    by_uuid = {}
    by_place = {}      # (x nm, y nm) of a track's ends, an arc's middle, a via -> raw names

    def entry(raw):
        if raw not in nets:
            nets[raw] = {'raw': raw, 'actual': None, 'tracks_nm': 0.0, 'segments': 0,
                         'vias': [], 'pads': 0, 'die_nm': 0}
        return nets[raw]

    for code, net in board.GetNetsByNetcode().items():
        if code > 0:
            entry(str(net.GetNetname()))
    for item in board.GetTracks():
        item = item.Cast()
        raw = str(item.GetNetname())
        cls = item.GetClass()
        kind = {'PCB_VIA': 'Via', 'VIA': 'Via', 'PCB_ARC': 'Arc', 'ARC': 'Arc'}.get(cls, 'Track')
        by_uuid[str(item.m_Uuid.AsString())] = raw
        places = [item.GetPosition(), item.GetStart(), item.GetEnd()]
        if kind == 'Arc':
            places += [item.GetMid(), item.GetCenter()]
        for pos in places:
            by_place.setdefault((pos.x, pos.y), set()).add(raw)
        if item.GetNetCode() <= 0:
            continue
        e = entry(raw)
        if kind == 'Via':
            e['vias'].append([layer_name(board, item.TopLayer()),
                              layer_name(board, item.BottomLayer()), int(item.GetViaType())])
        elif pcbnew.IsCopperLayer(item.GetLayer()):
            e['tracks_nm'] += item.GetLength()
            e['segments'] += 1
    for footprint in board.GetFootprints():
        for pad in footprint.Pads():
            raw = str(pad.GetNetname())
            by_uuid[str(pad.m_Uuid.AsString())] = raw
            if pad.GetNetCode() <= 0:
                continue
            e = entry(raw)
            e['pads'] += 1
            e['die_nm'] += pad.GetPadToDieLength()
    return nets, by_uuid, by_place


# Every check of KiCad 6 and 9's DRC but the length one: the copy's project turns them off,
# so that KiCad spends its time on lengths (the library check alone reads every footprint
# library). Their severity changes what is reported, never how anything is measured.
OTHER_CHECKS = '''annular_width clearance connection_width copper_edge_clearance copper_sliver
courtyards_overlap creepage diff_pair_gap_out_of_range diff_pair_uncoupled_length_too_long
drill_out_of_range duplicate_footprints extra_footprint footprint footprint_filters_mismatch
footprint_symbol_mismatch footprint_type_mismatch hole_clearance hole_near_hole hole_to_hole
holes_co_located invalid_outline isolated_copper item_on_disabled_layer items_not_allowed
lib_footprint_issues lib_footprint_mismatch malformed_courtyard microvia_drill_out_of_range
mirrored_text_on_front_layer missing_courtyard missing_footprint net_conflict
nonmirrored_text_on_back_layer npth_inside_courtyard padstack pth_inside_courtyard
shorting_items silk_edge_clearance silk_over_copper silk_overlap skew_out_of_range
solder_mask_bridge starved_thermal text_height text_on_edge_cuts text_thickness
through_hole_pad_without_hole too_many_vias track_angle track_dangling track_segment_length
track_width tracks_crossing unconnected_items unresolved_variable via_dangling
zone_has_empty_net zones_intersect'''.split()


def copy_board(board_path, folder):
    """The board and its project settings in FOLDER, beside the 0 mm rule; the new path.
    The project keeps everything that bears on lengths (use_height_for_length_calcs) and
    reports length violations only."""
    stem = os.path.splitext(os.path.basename(board_path))[0]
    copy = os.path.join(folder, stem + '.kicad_pcb')
    shutil.copyfile(board_path, copy)
    project_path = os.path.splitext(board_path)[0] + '.kicad_pro'
    project = {}
    if os.path.exists(project_path):
        with open(project_path, encoding='utf-8') as f:
            project = json.load(f)
    settings = project.setdefault('board', {}).setdefault('design_settings', {})
    severities = settings.setdefault('rule_severities', {})
    for check in set(OTHER_CHECKS) | set(severities):
        severities[check] = 'ignore'
    severities['length_out_of_range'] = 'error'
    project.setdefault('meta', {'filename': stem + '.kicad_pro', 'version': 1})
    with open(os.path.join(folder, stem + '.kicad_pro'), 'w', encoding='utf-8') as f:
        json.dump(project, f, indent=2)
    with open(os.path.join(folder, stem + '.kicad_dru'), 'w') as rules:
        rules.write(RULES)
    return copy


def text_violations(report):
    """[(message, [(kind, x mm text, y mm text, description)])] of the length violations in
    KiCad 6's text report."""
    result = []
    current = None
    for line in report.split('\n'):
        if line.startswith('['):
            current = None
            if line.startswith('[length_out_of_range]:'):
                current = (line.split(':', 1)[1].strip(), [])
                result.append(current)
        elif current is not None:
            m = re.match(r'\s+@\((-?[0-9.]+) mm, (-?[0-9.]+) mm\): (.*)$', line)
            if m:
                current[1].append((m.group(3).split(' ', 1)[0], m.group(1), m.group(2),
                                   m.group(3)))
    return result


def named_in(description, raw):
    return '[' + unescape(raw) + ']' in description


def assign(nets, violations, candidates_of):
    """Puts each violation's "actual" on its one net; candidates_of(item) gives the raw
    names an item may belong to."""
    for message, items in violations:
        m = ACTUAL.search(message)
        if not m:
            raise SystemExit('no "actual" in a length violation: %r' % message)
        if not items:
            raise SystemExit('a length violation without items: %r' % message)
        if all('[<no net>]' in item[-1] for item in items):
            continue                         # tracks on net 0, whatever name it was given
        found = None
        for item in items:
            names = {raw for raw in candidates_of(item) if named_in(item[-1], raw)}
            found = names if found is None else found & names
        if found is not None and '' in found:
            continue                         # the tracks on no net
        if not found or len(found) != 1:
            raise SystemExit('cannot tell the net of a length violation: %r %r (candidates %r)'
                             % (message, items, sorted(found or [])))
        raw = found.pop()
        if nets[raw]['actual'] is not None:
            raise SystemExit('two length violations for net %r' % raw)
        nets[raw]['actual'] = m.group(1)


def run_kicad6(pcbnew, board, copy, nets, by_place):
    report = os.path.splitext(copy)[0] + '-drc.txt'
    if not pcbnew.WriteDRCReport(board, report, pcbnew.EDA_UNITS_MILLIMETRES, True):
        raise SystemExit('KiCad 6 wrote no DRC report for %s' % copy)
    with open(report, encoding='utf-8') as f:
        violations = text_violations(f.read())

    def candidates(item):
        x, y = float(item[1]), float(item[2])
        hits = set()
        for (px, py), raws in by_place.items():
            if abs(px / 1e6 - x) < 0.00006 and abs(py / 1e6 - y) < 0.00006:
                hits |= raws
        return hits
    assign(nets, violations, candidates)


def start_kicad9(copy):
    """kicad-cli's DRC of the copy, started (it runs while this process loads the board)."""
    out = os.path.splitext(copy)[0] + '-drc.json'
    process = subprocess.Popen(['kicad-cli', 'pcb', 'drc', '--format', 'json', '--severity-all',
                                '--units', 'mm', '-o', out, copy],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return process, out


def finished_kicad9(started, copy, nets, by_uuid, only=None):
    """The length violations of a started run, each [(message, [(uuid, description)])];
    with only (a set of raw names), those of the other nets are dropped."""
    process, out = started
    output = process.communicate()[0]
    if not os.path.exists(out):
        raise SystemExit('kicad-cli wrote no DRC report for %s (exit %d): %s'
                         % (copy, process.returncode, output.decode(errors='replace')))
    with open(out, encoding='utf-8') as f:
        data = json.load(f)
    violations = []
    for v in data['violations']:
        if v['type'] != 'length_out_of_range':
            continue
        items = [(i.get('uuid', ''), i['description']) for i in v.get('items', [])]
        if only is None or any(raw in only for item in items
                               for raw in item_nets(item, by_uuid, nets)):
            violations.append((v['description'], items))
    return violations


def item_nets(item, by_uuid, nets):
    """The nets a reported item may be on: the one of its uuid, or, for a board whose items
    have none in the file (KiCad makes new ones at every load), every net its description
    names in brackets."""
    if item[0] in by_uuid:
        return {by_uuid[item[0]]}
    return {raw for raw in nets if named_in(item[1], raw)}


def run_kicad9(started, copy, nets, by_uuid):
    violations = finished_kicad9(started, copy, nets, by_uuid)
    assign(nets, violations, lambda item: item_nets(item, by_uuid, nets))
    return len(violations)


def condition_string(raw):
    """A stored net name as a string of KiCad's rule language, inside the rule file's
    double-quoted condition. The language has no escape for its quote, and its == takes *
    and ? as wildcards: a quote becomes ?, which may match more nets (their violations are
    dropped by the batch)."""
    name = raw.replace("'", '?')
    return "'" + name.replace('\\', '\\\\').replace('"', '\\"') + "'"


def batch_rules(raws):
    terms = ' || '.join('A.NetName == %s' % condition_string(raw) for raw in raws)
    return '(version 1)\n(rule "batch" (constraint length (max 0mm)) (condition "%s"))\n' % terms


def run_batches(copy, nets, by_uuid, wanted, jobs):
    """KiCad 10's DRC asked for the wanted nets, REPORT_LIMIT at a time, each batch in its own
    folder beside a link to the copy."""
    wanted = sorted(wanted)
    batches = [wanted[i:i + REPORT_LIMIT] for i in range(0, len(wanted), REPORT_LIMIT)]
    folder = os.path.dirname(copy)
    stem = os.path.splitext(os.path.basename(copy))[0]

    def one(index):
        place = os.path.join(folder, 'batch-%d' % index)
        os.makedirs(place)
        board = os.path.join(place, stem + '.kicad_pcb')
        os.link(copy, board)
        shutil.copyfile(os.path.join(folder, stem + '.kicad_pro'),
                        os.path.join(place, stem + '.kicad_pro'))
        with open(os.path.join(place, stem + '.kicad_dru'), 'w', encoding='utf-8') as f:
            f.write(batch_rules(batches[index]))
        return finished_kicad9(start_kicad9(board), board, nets, by_uuid, set(batches[index]))

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for index, violations in enumerate(pool.map(one, range(len(batches)))):
            if len(violations) >= REPORT_LIMIT and len(batches[index]) > REPORT_LIMIT:
                raise SystemExit('a batch reached the report limit')
            assign(nets, violations, lambda item: item_nets(item, by_uuid, nets))


def option(args, name, default=None):
    if name not in args:
        return default
    i = args.index(name)
    value = args[i + 1]
    del args[i:i + 2]
    return value


def main():
    args = sys.argv[1:]
    keep = option(args, '--keep')
    nets_file = option(args, '--nets')
    jobs = int(option(args, '--jobs', '2'))
    if len(args) != 1:
        sys.stderr.write(__doc__)
        sys.exit(2)
    board_path = os.path.abspath(args[0])
    wanted = None
    if nets_file:
        with open(nets_file, encoding='utf-8') as f:
            wanted = set(line for line in f.read().split('\n') if line)
    import pcbnew
    version = str(pcbnew.Version())
    major = int(re.match(r'\(?([0-9]+)', version).group(1))
    os.environ.setdefault('HOME', tempfile.gettempdir())
    folder = keep or tempfile.mkdtemp(prefix='drc-lengths-')
    os.makedirs(folder, exist_ok=True)
    try:
        copy = copy_board(board_path, folder)
        started = start_kicad9(copy) if major >= 9 and wanted is None else None
        board = load(pcbnew, copy, board_path, started)
        nets, by_uuid, by_place = survey(pcbnew, board)
        use_height = bool(board.GetDesignSettings().m_UseHeightForLengthCalcs)
        if wanted is not None:
            unknown = wanted - set(nets)
            if unknown:
                raise SystemExit('no such nets on the board: %r' % sorted(unknown)[:5])
            run_batches(copy, nets, by_uuid, wanted, jobs)
        elif started:
            reported = run_kicad9(started, copy, nets, by_uuid)
            if major >= 10 and reported >= REPORT_LIMIT:
                rest = [raw for raw, e in nets.items() if e['actual'] is None]
                run_batches(copy, nets, by_uuid, rest, jobs)
        else:
            run_kicad6(pcbnew, board, copy, nets, by_place)
    finally:
        if keep is None:
            shutil.rmtree(folder, ignore_errors=True)
    shown = {}
    for raw, e in nets.items():
        e['asked'] = wanted is None or raw in wanted
        name = unescape(raw)
        if name in shown:
            raise SystemExit('two nets show as %r' % name)
        shown[name] = e
    json.dump({'kicad': version, 'board': board_path, 'use_height': use_height, 'nets': shown},
              sys.stdout,
              indent=0, sort_keys=True)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
