#!/usr/bin/python3
"""The board rules' verdicts against KiCad's own DRC, on real boards with rule files written here.

usage: rules_oracle.py GROUP   (Kicad9 or Kicad6)

Every `length_out_of_range` and `skew_out_of_range` violation KiCad reports must be one netspan
reports, for the same rule and net, with the same measured length or skew, and netspan reports
no other. KiCad 9 (kicad-cli, from tools/install-kicad9) judges every board it loads with its
own rules; KiCad 6 (Debian 12's pcbnew, WriteDRCReport) judges the demos with KiCad 6's,
skew against the average.

netspan is held against KiCad twice per case:
- its rules on KiCad's own lengths, asked for with probe rules (one rule per item type and
  layer, and one for whole nets) and handed to netspan_rule_check: everything after the
  lengths (which rule takes which net and which of its items, priority, layer clauses, item
  types, classes, pairs, limits and skew), whatever the lengths;
- its whole path, as a user's CI runs it: `netspan-lengths --check --rule kicadN` on the
  copy, with netspan's own reading, lengths and parts of every net.

Each case's rules are made from the board's probed lengths (windows some nets miss, skew limits
some groups break), so the comparison has violations to compare; a case that KiCad finds no
violation in fails, as a test that proves nothing. Boards are copied into a temporary folder with
the case's .kicad_pro and .kicad_dru beside them; nothing is written into the boards' folders.

Exits 77 (SKIPPED in ctest) when KiCad or the boards are missing. Paths from the environment:
  NETSPAN_KICAD9_RUN    KiCad 9's run script (tools/install-kicad9)
  NETSPAN_RULE_CHECK    tests/support/rule_check.cc, netspan's verdicts for given lengths
  NETSPAN_LENGTHS       the netspan-lengths program
  NETSPAN_BOARDS        ../shared/boards
  NETSPAN_KICAD_DEMOS   Debian's kicad-demos boards
"""

import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

SKIP = 77
KICAD9_RUN = os.environ.get("NETSPAN_KICAD9_RUN", "")
RULE_CHECK = os.environ.get("NETSPAN_RULE_CHECK", "")
LENGTHS = os.environ.get("NETSPAN_LENGTHS", "")
BOARDS = os.environ.get("NETSPAN_BOARDS", "")
DEMOS = os.environ.get("NETSPAN_KICAD_DEMOS", "/usr/share/kicad/demos")
TOLERANCE_MM = 0.00015  # KiCad prints 0.1 um; both round from the same nanometres

KIND_NAMES = {"track": "Track", "via": "Via", "pad": "Pad"}
MESSAGE9 = re.compile(r"\(rule '(.*)' (min|max) (length|skew) ([-0-9.]+) mm; actual ([-0-9.]+) mm")
MESSAGE6 = re.compile(r"\(rule (.*) (min|max) (length|skew): ([-0-9.]+) mm; actual: ([-0-9.]+) mm")
LAST_ACTUAL = re.compile(r"actual:? ([-0-9.]+) mm\)$")


class Skip(Exception):
    pass


# ------------------------------------------------------------------------------------------------
# KiCad


def copper_layers(board_text):
    """The board's copper layers in stack order, as its (layers ...) section names them."""
    section = board_text[board_text.index("(layers"):]
    names = re.findall(r'\(\d+ "([^"]+\.Cu)" \w+', section[:section.index("(setup")])
    return names


def write_copy(folder, board, project, rules):
    name = os.path.splitext(os.path.basename(board))[0]
    copy = os.path.join(folder, name + ".kicad_pcb")
    shutil.copy(board, copy)
    source_project = os.path.splitext(board)[0] + ".kicad_pro"
    if project is None and os.path.exists(source_project):  # the board's own classes
        shutil.copy(source_project, os.path.join(folder, name + ".kicad_pro"))
    elif project is not None:
        with open(os.path.join(folder, name + ".kicad_pro"), "w") as f:
            f.write(project if isinstance(project, str) else json.dumps(project, indent=2))
    if rules is not None:
        with open(os.path.join(folder, name + ".kicad_dru"), "w") as f:
            f.write(rules)
    return copy


def net_of(descriptions):
    """The net of a violation, from its items' descriptions: "Track [/D+] on F.Cu"."""
    for d in descriptions:
        m = re.search(r"\[(.*)\](?: on | of |$|,)", d) or re.search(r"\[(.*)\]", d)
        if m:
            return m.group(1)
    return "<no net>"


def kicad9_violations(board, project, rules):
    """[(type, rule, net, min|max, limit, actual, last actual)] of KiCad 9's DRC."""
    folder = tempfile.mkdtemp(prefix="netspan-rules9-")
    try:
        copy = write_copy(folder, board, project, rules)
        out = os.path.join(folder, "drc.json")
        result = subprocess.run(
            [KICAD9_RUN, "kicad-cli", "pcb", "drc", "--format", "json", "--severity-all",
             "-o", out, copy],
            env=dict(os.environ, HOME=folder), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if not os.path.exists(out):
            raise AssertionError("kicad-cli failed on %s:\n%s" % (board, result.stdout.decode()))
        with open(out) as f:
            report = json.load(f)
        found = []
        for v in report["violations"]:
            if v["type"] not in ("length_out_of_range", "skew_out_of_range"):
                continue
            m = MESSAGE9.search(v["description"])
            assert m, v["description"]
            last = LAST_ACTUAL.search(v["description"])
            found.append((v["type"].split("_")[0], m.group(1),
                          net_of(i["description"] for i in v["items"]), m.group(2),
                          float(m.group(4)), float(m.group(5)), float(last.group(1))))
        return found
    finally:
        shutil.rmtree(folder)


KICAD6_DRC = """
import sys, pcbnew
board = pcbnew.LoadBoard(sys.argv[1])
sys.exit(0 if pcbnew.WriteDRCReport(board, sys.argv[2], pcbnew.EDA_UNITS_MILLIMETRES, True) else 3)
"""


def kicad6_violations(board, project, rules):
    folder = tempfile.mkdtemp(prefix="netspan-rules6-")
    try:
        copy = write_copy(folder, board, project, rules)
        out = os.path.join(folder, "drc.rpt")
        result = subprocess.run(["/usr/bin/python3", "-c", KICAD6_DRC, copy, out],
                                env=dict(os.environ, HOME=folder), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise AssertionError("KiCad 6's DRC failed on %s (a rule file it refuses?):\n%s"
                                 % (board, result.stdout.decode()[-2000:]))
        with open(out) as f:
            text = f.read()
        found = []
        for block in re.split(r"\n(?=\[)", text):
            head = re.match(r"\[(length|skew)_out_of_range\]: (.*)", block)
            if not head:
                continue
            m = MESSAGE6.search(head.group(2))
            assert m, head.group(2)
            items = [line.split("): ", 1)[1] for line in block.split("\n")[2:] if "): " in line]
            last = LAST_ACTUAL.search(head.group(2))
            found.append((head.group(1), m.group(1), net_of(items), m.group(2),
                          float(m.group(4)), float(m.group(5)), float(last.group(1))))
        return found
    finally:
        shutil.rmtree(folder)


def probe_rules9(layers):
    rules = "(version 1)\n(rule \"probe whole\" (constraint skew (min 2000mm)))\n"
    for layer in layers:
        for kind, shown in KIND_NAMES.items():
            rules += ("(rule \"probe %s %s\" (layer \"%s\") (condition \"A.Type == '%s'\")"
                      " (constraint length (min 2000mm)))\n" % (kind, layer, layer, shown))
    return rules


def probe_lengths(board, release):
    """{net: [total, [(kind, layer, length)]]} as KiCad's DRC measures each net and each kind
    of item on each layer. KiCad 9 gives both in one run (a whole-net skew rule with a minimum
    every net misses reports each net's total); KiCad 6 needs two."""
    with open(board, encoding="utf-8") as f:
        layers = copper_layers(f.read())
    nets = {}
    if release == 9:
        for kind, rule, net, _, _, actual, last in kicad9_violations(board, None, probe_rules9(layers)):
            entry = nets.setdefault(net, [None, []])
            if rule == "probe whole":
                entry[0] = last
            else:
                _, part, layer = rule.split(" ")
                entry[1].append((part, layer, actual))
    else:
        parts = "(version 1)\n" + "".join(
            "(rule \"probe_%s_%s\" (layer \"%s\") (condition \"A.Type == '%s'\")"
            " (constraint length (min 2000mm)))\n" % (kind, layer, layer, KIND_NAMES[kind])
            for layer in layers for kind in ("track", "via"))
        for _, rule, net, _, _, actual, _ in kicad6_violations(board, None, parts):
            _, part, layer = rule.split("_", 2)
            nets.setdefault(net, [None, []])[1].append((part, layer, actual))
        whole = "(version 1)\n(rule probe (constraint length (min 2000mm)))\n"
        for _, _, net, _, _, actual, _ in kicad6_violations(board, None, whole):
            nets.setdefault(net, [None, []])[0] = actual
    for net, (total, parts) in nets.items():
        assert total is not None, "no whole-net length for %s on %s" % (net, board)
    return nets


# ------------------------------------------------------------------------------------------------
# netspan


def netspan_violations(board, project, rules, lengths, release):
    folder = tempfile.mkdtemp(prefix="netspan-rules-")
    try:
        copy = write_copy(folder, board, project, rules)
        table = os.path.join(folder, "lengths.tsv")
        with open(table, "w", encoding="utf-8") as f:
            for net, (total, parts) in sorted(lengths.items()):
                cells = [net, "%.4f" % total] + ["%s %s %.4f 1" % p for p in parts]
                f.write("\t".join(cells) + "\n")
        result = subprocess.run([RULE_CHECK, "--release", str(release), copy, table],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert result.returncode == 0, result.stderr.decode()
        found = []
        for line in result.stdout.decode("utf-8").splitlines():
            rule, constraint, net, measured, limit = line.split("\t")
            found.append((constraint, rule, net, limit.split(" ")[0], float(limit.split(" ")[1]),
                          float(measured)))
        return found, result.stderr.decode()
    finally:
        shutil.rmtree(folder)


def netspan_check(board, project, rules, release):
    """The violations `netspan-lengths --check` finds with netspan's own lengths."""
    folder = tempfile.mkdtemp(prefix="netspan-check-")
    try:
        copy = write_copy(folder, board, project, rules)
        result = subprocess.run([LENGTHS, "--check", "--rule", "kicad%d" % release, copy],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert result.returncode in (0, 1, 3), result.stderr.decode()
        found = []
        for line in result.stdout.decode("utf-8").splitlines():
            rule, constraint, net, measured, limit = line.split("\t")
            found.append((constraint, rule, net, limit.split(" ")[0], float(limit.split(" ")[1]),
                          float(measured)))
        assert (result.returncode == 1) == bool(found) or result.stderr, result.stderr.decode()
        return found
    finally:
        shutil.rmtree(folder)


# ------------------------------------------------------------------------------------------------
# Cases: rules made from a board's lengths


def limit_between(lengths, fraction):
    """A limit at that fraction of the sorted lengths, rounded to 0.01 mm and kept at least
    1 um from every length, so that no verdict hangs on a rounding."""
    values = sorted(lengths)
    value = round(values[min(len(values) - 1, int(fraction * len(values)))] + 0.005, 2)
    while any(abs(value - v) < 0.001 for v in values):
        value = round(value + 0.01, 2)
    return value


def kicad9_project(name, classes, patterns, assignments=None):
    def netclass(cls, priority):
        return {"bus_width": 12, "clearance": 0.2, "diff_pair_gap": 0.25, "diff_pair_via_gap": 0.25,
                "diff_pair_width": 0.2, "line_style": 0, "microvia_diameter": 0.3,
                "microvia_drill": 0.1, "name": cls, "pcb_color": "rgba(0, 0, 0, 0.000)",
                "priority": priority, "schematic_color": "rgba(0, 0, 0, 0.000)",
                "track_width": 0.2, "via_diameter": 0.6, "via_drill": 0.3, "wire_width": 6}
    return {"meta": {"filename": name + ".kicad_pro", "version": 3},
            "net_settings": {
                "classes": [netclass("Default", 2147483647)] +
                           [netclass(c, i) for i, c in enumerate(classes)],
                "meta": {"version": 4},
                "netclass_assignments": assignments,
                "netclass_patterns": [{"netclass": c, "pattern": p} for p, c in patterns]}}


def select(lengths, pattern):
    rx = re.compile(pattern)
    return {n: v for n, v in lengths.items() if rx.fullmatch(n)}


def case_esp_av(lengths):
    """k9-smkent-esp-av (KiCad 9): classes by pattern and assignment, a net in two classes,
    windows, skew within pairs, item types, a layer clause, severity, escaped names."""
    rx = [v[0] for v in select(lengths, r"RX\d_5V(_INV)?").values()]
    mode = [v[0] for v in select(lengths, r"RX\d_MODE|LED_EN").values()]
    tx = [v[0] for v in select(lengths, r"/Infrared Transmitter/TX\d_A_P").values()]
    project = kicad9_project("k9-smkent-esp-av", ["RX", "MODE", "IR"],
                             [("RX*", "RX"), ("*_MODE", "MODE"), ("/Infrared Transmitter/*", "IR")],
                             {"LED_EN": ["MODE"]})
    rules = """(version 1)
(rule "rx window" (condition "A.NetClass == 'RX'")
  (constraint length (min %smm) (max %smm)))
(rule "mode skew" (condition "A.hasNetclass('MODE')") (constraint skew (max %smm)))
(rule "ir tx" (condition "A.NetName == '/Infrared Transmitter/TX?_A_P'")
  (constraint length (max %smm)) (constraint skew (max 0.5mm)))
(rule "usb" (condition "A.inDiffPair('*')") (constraint skew (max 0.01mm) (within_diff_pairs)))
(rule "rx vias" (condition "A.Type == 'Via' && A.hasNetclass('RX')") (constraint length (max 0.5mm)))
(rule "tx bottom" (layer B.Cu) (condition "A.NetName == 'TX?_5V*'") (constraint length (min 30mm)))
(rule "quiet" (severity ignore) (condition "A.NetName == 'RX4*'") (constraint length (max 1mm)))
(rule "slashes" (condition "A.NetName == 'IO*{slash}*'") (constraint length (max 10mm)))
(rule "warn" (severity warning) (condition "A.NetClass == 'ir' && A.NetName != '*TX1*'")
  (constraint length (max 1mm)))
""" % (limit_between(rx, 0.25), limit_between(rx, 0.75),
       round((max(mode) - min(mode)) / 3 + 0.0053, 4), limit_between(tx, 0.5))
    return project, rules


def case_sparkfun(lengths):
    """k8-sparkfun-iot-redboard-rp2350 (KiCad 8, four layers, many vias): inner and outer
    layer clauses, a skew group, a later rule taking nets from an earlier one."""
    analog = [v[0] for v in select(lengths, r"/A\d").values()]
    core = [v[0] for v in select(lengths, r"/Core/.*").values()]
    project = kicad9_project("k8-sparkfun-iot-redboard-rp2350", ["CORE", "ANALOG"],
                             [("/Core/*", "CORE"), ("^/A[0-9]$", "ANALOG")])
    rules = """(version 1)
(rule "core" (condition "A.NetClass == 'CORE'") (constraint length (min %smm) (max %smm)))
(rule "core inner" (layer inner) (condition "A.NetClass == 'CORE'") (constraint length (max 3mm)))
(rule "analog" (condition "A.NetClass == 'ANALOG'") (constraint skew (max %smm)))
(rule "usb" (condition "A.NetName == '/Core/USB.D?'") (constraint length (max 9.725mm)))
(rule "outer vias" (layer outer) (condition "A.Type == 'Via' && A.NetName == '/Core/*'")
  (constraint length (max 0.1mm)))
""" % (limit_between(core, 0.2), limit_between(core, 0.8),
       round((max(analog) - min(analog)) / 2 + 0.0037, 4))
    return project, rules


def case_p4(lengths):
    """k7-olimex-esp32-p4-devkit-C (KiCad 7, four layers) with a KiCad 7 project file, as KiCad 9
    reads it: one class per pattern or assignment, regular-expression patterns, MIPI pairs
    with N/P suffixes, Ethernet pairs with +/-, names with backslashes."""
    mipi = [v[0] for v in select(lengths, r"/[CD]SI_(DATA\d|CLK)[NP]").values()]
    gpio = [v[0] for v in select(lengths, r"/GPIO.*").values()]

    def netclass(name):
        return {"bus_width": 12, "clearance": 0.2, "diff_pair_gap": 0.25, "diff_pair_via_gap": 0.25,
                "diff_pair_width": 0.2, "line_style": 0, "microvia_diameter": 0.3,
                "microvia_drill": 0.1, "name": name, "pcb_color": "rgba(0, 0, 0, 0.000)",
                "schematic_color": "rgba(0, 0, 0, 0.000)", "track_width": 0.2,
                "via_diameter": 0.6, "via_drill": 0.3, "wire_width": 6}
    project = {"meta": {"filename": "k7-olimex-esp32-p4-devkit-C.kicad_pro", "version": 1},
               "net_settings": {"classes": [netclass(c) for c in ("Default", "MIPI", "ETH", "USB")],
                                "meta": {"version": 3},
                                "netclass_assignments": {"/USB_DP": "USB", "/USB_DN": "USB"},
                                "netclass_patterns": [
                                    {"netclass": "MIPI", "pattern": "/CSI_*"},
                                    {"netclass": "MIPI", "pattern": "/DSI_*"},
                                    {"netclass": "ETH", "pattern": "/[TR]D[+-]"}]}}
    rules = """(version 1)
(rule "gpio" (condition "A.NetName == '/GPIO*'") (constraint length (min %smm) (max %smm)))
(rule "mipi" (condition "A.NetClass == 'MIPI'") (constraint length (max %smm)))
(rule "mipi pairs" (condition "A.inDiffPair('/?SI_*')") (constraint skew (max 0.05mm) (within_diff_pairs)))
(rule "eth" (condition "A.hasNetclass('ETH')") (constraint skew (max 1mm)))
(rule "usb" (condition "A.NetClass == 'USB' || A.inDiffPair('/USB1P1_?')") (constraint skew (max 0.1mm)))
(rule "dsi inner" (layer "In*.Cu") (condition "A.NetName == '/DSI*'") (constraint length (max 0.5mm)))
""" % (limit_between(gpio, 0.2), limit_between(gpio, 0.8), limit_between(mipi, 0.6))
    return project, rules


def case_stickhub(lengths, release):
    """StickHub (kicad-demos, KiCad 6 format): USB pairs; skew per pair, over all, a window."""
    pairs = [v[0] for v in select(lengths, r"/U\dD[+-]").values()]
    rules = """(version 1)
(rule "ports" (condition "A.NetName == '/U?D*'") (constraint skew (max %smm)))
(rule "port 1" (condition "A.NetName == '/U1D*'") (constraint skew (max 0.2mm)))
(rule "upstream" (condition "A.inDiffPair('/D')") (constraint length (min %smm) (max 5mm)))
(rule "leds" (condition "A.NetName == '/LED*' && A.Type == 'Track'") (constraint length (max %smm)))
""" % (round((max(pairs) - min(pairs)) / 2 + 0.0041, 4), limit_between(pairs, 0.5),
       limit_between([v[0] for v in select(lengths, r"/LED\d").values()], 0.5))
    if release >= 9:
        rules += "(rule \"pairs\" (condition \"A.NetName == '/U2D*' || A.NetName == '/U3D*'\")" \
                 " (constraint skew (max 0.3mm) (within_diff_pairs)))\n"
    return None, rules


def case_reading(lengths):
    """StickHub by KiCad 9: rule files as KiCad reads them where a plain reading would not: a
    string without its closing quote, '&&' binding less than '||', a condition KiCad cannot
    read (its rule takes nothing, the file stands), a layer by the board's own name, a chain
    of 256 terms, a limit beyond KiCad's int (held as 2147.4836 mm)."""
    chain = " || ".join(["A.NetName == 'n%d'" % i for i in range(255)] + ["A.NetName == '/U3D-'"])
    rules = """(version 1)
(rule "silk" (layer "F.Silkscreen") (constraint length (max 1mm)))
(rule "unclosed" (condition "A.NetName == '/U1D+") (constraint length (max 1mm)))
(rule "precedence" (condition "A.NetName == '/U2D+' || A.NetName == '/U2D-' && A.NetName == '/LED1'")
  (constraint length (max 1mm)))
(rule "unread" (condition "A.NetName == '/U3D+' &&") (constraint length (max 1mm)))
(rule "chain" (condition "%s") (constraint length (max 1mm)))
(rule "far" (condition "A.NetName == '/U4D*'") (constraint skew (min 3000mm)))
""" % chain
    return None, rules


def case_pic(lengths):
    """pic_programmer (kicad-demos, KiCad 6): its POWER class, skew against the average."""
    pc = [v[0] for v in select(lengths, r"/PC-.*").values()]
    rules = """(version 1)
(rule "all" (constraint length (max %smm)))
(rule "power" (condition "A.NetClass == 'power'") (constraint length (min 150mm)))
(rule "pc" (condition "A.NetName == '/PC-*'") (constraint skew (max %smm)))
(rule "bottom" (layer B.Cu) (condition "A.NetName == '/*RB?'") (constraint length (max 120mm)))
(rule "vias" (condition "A.Type == 'Via'") (constraint length (max 4mm)))
""" % (limit_between([v[0] for v in lengths.values()], 0.7),
       round((max(pc) - min(pc)) / 3 + 0.0029, 4))
    return None, rules


def demo(name):
    return os.path.join(DEMOS, name)


def shared(name):
    return os.path.join(BOARDS, "kicad", name)


# (board, release KiCad judges by, case)
KICAD9_CASES = [
    (lambda: shared("k9-smkent-esp-av.kicad_pcb"), 9, case_esp_av),
    (lambda: shared("k8-sparkfun-iot-redboard-rp2350.kicad_pcb"), 9, case_sparkfun),
    (lambda: shared("k7-olimex-esp32-p4-devkit-C.kicad_pcb"), 9, case_p4),
    (lambda: demo("stickhub/StickHub.kicad_pcb"), 9, lambda l: case_stickhub(l, 9)),
    (lambda: demo("pic_programmer/pic_programmer.kicad_pcb"), 9, case_pic),
    (lambda: demo("stickhub/StickHub.kicad_pcb"), 9, case_reading),
]
KICAD6_CASES = [
    (lambda: demo("stickhub/StickHub.kicad_pcb"), 6, lambda l: case_stickhub(l, 6)),
    (lambda: demo("pic_programmer/pic_programmer.kicad_pcb"), 6, case_pic),
]


def run_case(board, release, make_case):
    kicad = kicad9_violations if release == 9 else kicad6_violations
    lengths = probe_lengths(board, release)
    project, rules = make_case({n: v for n, v in lengths.items() if n != "<no net>"})
    theirs = kicad(board, project, rules)
    ours, remarks = netspan_violations(board, project, rules, lengths, release)
    whole = netspan_check(board, project, rules, release)
    return board, lengths, rules, theirs, ours, remarks, whole


def compare(board, theirs, ours, tolerance=None):
    """Problems found, as text lines; the figures for the closing note."""
    tolerance = TOLERANCE_MM if tolerance is None else tolerance
    problems = []
    key = lambda v: (v[0], v[1], v[2])
    kicad = {key(v): v for v in theirs}
    netspan = {key(v): v for v in ours}
    if len(kicad) != len(theirs):
        problems.append("KiCad reports a net twice under one rule")
    for k in sorted(set(kicad) - set(netspan)):
        problems.append("only KiCad: %s %r net %r (%s)" % (k[0], k[1], k[2], kicad[k][5]))
    for k in sorted(set(netspan) - set(kicad)):
        problems.append("only netspan: %s %r net %r (%s)" % (k[0], k[1], k[2], netspan[k][5]))
    for k in sorted(set(kicad) & set(netspan)):
        t, o = kicad[k], netspan[k]
        if t[3] != o[3] or abs(t[4] - o[4]) > tolerance or abs(t[5] - o[5]) > tolerance:
            problems.append("differs: %s %r net %r: KiCad %s %.4f, actual %.4f; netspan %s %.4f,"
                            " measured %.4f" % (k[0], k[1], k[2], t[3], t[4], t[5], o[3], o[4], o[5]))
    return problems


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("Kicad9", "Kicad6"):
        print(__doc__)
        return 2
    release = 9 if sys.argv[1] == "Kicad9" else 6
    for program, name in ((RULE_CHECK, "netspan_rule_check"), (LENGTHS, "netspan-lengths")):
        if not program or not os.access(program, os.X_OK):
            print("SKIPPED: no %s" % name)
            return SKIP
    if release == 9 and not (KICAD9_RUN and os.access(KICAD9_RUN, os.X_OK)):
        print("SKIPPED: no KiCad 9 (make deps unpacks it)")
        return SKIP
    if release == 6:
        if subprocess.run(["/usr/bin/python3", "-c", "import pcbnew"],
                          stderr=subprocess.DEVNULL).returncode != 0:
            print("SKIPPED: no pcbnew for the system Python (KiCad 6)")
            return SKIP
    cases = [(b(), r, c) for b, r, c in (KICAD9_CASES if release == 9 else KICAD6_CASES)]
    missing = [b for b, _, _ in cases if not os.path.exists(b)]
    for b in missing:
        print("skipped, not on this machine: %s" % b)
    cases = [c for c in cases if c[0] not in missing]
    if not cases:
        print("SKIPPED: none of the boards is here")
        return SKIP

    failures = 0
    total_kicad = total_rules = 0
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for board, lengths, rules, theirs, ours, remarks, whole in pool.map(lambda c: run_case(*c), cases):
            name = os.path.basename(board)
            problems = compare(board, theirs, ours)
            # netspan-lengths prints three decimals; its lengths are KiCad's to the micrometre.
            whole_problems = ["netspan-lengths --check: " + p
                              for p in compare(board, theirs, whole, 0.0015)]
            rule_names = re.findall(r'\(rule "([^"]+)"', rules)
            broken = sorted(set(v[1] for v in theirs))
            print("%s (KiCad %d): %d nets measured, %d rules, KiCad %d violations in %d rules,"
                  " netspan %d; %s" % (name, release, len(lengths), len(rule_names), len(theirs),
                                       len(broken), len(ours),
                                       "agree" if not problems else "%d differences" % len(problems)))
            per_rule = {r: sum(1 for v in theirs if v[1] == r) for r in rule_names}
            print("    KiCad's violations per rule: " +
                  ", ".join("%s %d" % (r, n) for r, n in per_rule.items()))
            for line in remarks.splitlines():
                print("    netspan: " + line)
            print("    netspan-lengths --check (netspan's own lengths): %d violations; %s"
                  % (len(whole), "agree" if not whole_problems else
                     "%d differences" % len(whole_problems)))
            problems += whole_problems
            for p in problems:
                print("    " + p)
            if not theirs:
                problems.append("KiCad finds no violation: the case proves nothing")
                print("    " + problems[-1])
            failures += bool(problems)
            total_kicad += len(theirs)
            total_rules += len(rule_names)
    print("%d boards, %d rules, %d violations from KiCad %d; netspan's verdicts on KiCad's"
          " lengths and on its own (netspan-lengths --check)" % (len(cases), total_rules, total_kicad, release))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
