#!/usr/bin/python3
"""The KiCad plugin against the real pcbnew module of the installed KiCad (no display, but for
EditorClose: a real wx frame, under tests/with-xvfb).

usage: plugin_test.py [--kicad9|--kicad10] GROUP   (GROUP: one of the TestCase classes below)

--kicad9 runs the group in KiCad 9 (unpacked by tools/install-kicad9: its run script puts its
pcbnew in front of the system's KiCad 6); --kicad10 in KiCad 10's Debian 13 root
(tools/install-kicad10), with the plugin, this script and the helpers copied into a scratch
folder there and KiCad 10's own demos; without either, in the system's KiCad.
Exits 77 (SKIPPED in ctest) when what the group needs is missing: pcbnew for the system
Python, KiCad 9's run script, the kicad-demos boards, tools/kicad-lengths or the
netspan_records helper.
Paths come from the environment (tests/CMakeLists.txt sets them):
  NETSPAN_PLUGIN_PARENT  the folder holding netspan_lengths/
  NETSPAN_KICAD_LENGTHS  tools/kicad-lengths, the independent reference
  NETSPAN_RECORDS        the helper that prints what netspan's reader takes from a file
  NETSPAN_KICAD_DEMOS    Debian's kicad-demos boards (default /usr/share/kicad/demos)
  NETSPAN_KICAD9_RUN     KiCad 9's run script (default build/kicad9/run)
  NETSPAN_DRC_LENGTHS    tests/kicad/drc_lengths.py: every net's length from KiCad's own DRC
"""

import glob
import json
import math
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN_PARENT = os.environ.get("NETSPAN_PLUGIN_PARENT",
                               os.path.join(HERE, "..", "..", "kicad"))
REFERENCE = os.environ.get("NETSPAN_KICAD_LENGTHS",
                           os.path.join(HERE, "..", "..", "tools", "kicad-lengths"))
RECORDS = os.environ.get("NETSPAN_RECORDS", "")
DEMOS = os.environ.get("NETSPAN_KICAD_DEMOS", "/usr/share/kicad/demos")
KICAD9_RUN = os.environ.get("NETSPAN_KICAD9_RUN",
                            os.path.join(HERE, "..", "..", "build", "kicad9", "run"))
DRC_LENGTHS = os.environ.get("NETSPAN_DRC_LENGTHS", os.path.join(HERE, "drc_lengths.py"))
MAKE_BOARDS = os.path.join(HERE, "..", "fixtures", "kicad-rules", "make-boards")
NBSP = "\u00a0"
BLANKS_TO_NBSP = str.maketrans({c: NBSP for c in " \t\n\v\f\r"})

sys.path.insert(0, PLUGIN_PARENT)
try:
    import pcbnew
    from netspan_lengths import lengths
except ImportError as error:       # reported by main() as SKIPPED
    pcbnew = None
    IMPORT_ERROR = error


def point(x, y):
    # KiCad 7 replaced wxPoint by VECTOR2I in the API; KiCad 6 has both but takes wxPoint.
    if int(pcbnew.Version().split(".")[0]) < 7:
        return pcbnew.wxPoint(x, y)
    return pcbnew.VECTOR2I(x, y)


def demo_boards():
    return sorted(glob.glob(os.path.join(DEMOS, "*", "*.kicad_pcb")))


def netspan_records(path):
    """[(name, length)] as netspan's reader takes them from the file."""
    out = subprocess.run([RECORDS, path], check=True, stdout=subprocess.PIPE).stdout
    lines = out.decode("utf-8").split("\n")
    assert lines[-1] == "" and lines[-2].startswith("records "), lines[-3:]
    records = [line.split("\t") for line in lines[:-2]]
    assert len(records) == int(lines[-2].split()[1])
    return [(name, float(length)) for name, length in records]


def netspan_board(board_file):
    """The lengths file netspan's own KiCad board reader makes of a saved board: its nets,
    with blanks written as the plugin writes them."""
    result = subprocess.run([RECORDS, "--board", board_file], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.decode("utf-8").split("\n")
    assert lines[-1] == "" and lines[-2].startswith("records "), lines[-3:]
    text = ""
    for line in lines[:-2]:
        name, value = line.rsplit("\t", 1)
        text += "%s %s\n" % (name.translate(BLANKS_TO_NBSP), value)
    return text


def file_records(text):
    """[(name, length)] of the lines as written: name up to the last blank of each line, up
    to the block that says where the file comes from."""
    result = []
    for line in text.split("\n")[:-1]:
        if line == lengths.SOURCE_MARKER:
            break
        name, _, length = line.rpartition(" ")
        result.append((name, float(length)))
    return result


def load_script(name, path):
    """A script without a .py name, imported as a module."""
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def kicad_lengths_module():
    """tools/kicad-lengths, imported as a module."""
    return load_script("kicad_lengths", REFERENCE)


def plain_unescape(name, _oracle=[]):
    """KiCad's way of undoing {slash}-style escapes, written plainly (the DRC oracle's, which
    must find each net's name in KiCad's reports): quadratic in a run of '{' and as deep as
    it, short names only."""
    if not _oracle:
        _oracle.append(load_script("drc_lengths", DRC_LENGTHS))
    return _oracle[0].unescape(name)


# KiCad 6 board text around hand-made nets: (name bytes as written between the quotes,
# length in mm of its one track).
BOARD_HEAD = (b'(kicad_pcb (version 20211014) (generator pcbnew)\n  (general (thickness 1.6))\n'
              b'  (paper "A4")\n  (layers (0 "F.Cu" signal) (31 "B.Cu" signal))\n'
              b'  (setup (pad_to_mask_clearance 0))\n  (net 0 "")\n')


# Runs of tracks that KiCad 10 clips inside pads (KiCad 6 format, no stackup), a net per row:
# an arc that leaves the pad and comes back, so the clip moves the arc's end; a run that
# bends inside a rotated rounded pad at its far end; a branch inside a pad, which stops the
# merge there (merged, the run would be clipped shorter).
def _footprint(ref, at, pad):
    return ('  (footprint "netspan:pad" (layer "F.Cu") (tedit 0) '
            '(tstamp 00000000-0000-0000-0001-%012d)\n    (at %s)\n    (attr smd)\n'
            '    (fp_text reference "P%d" (at 0 -3) (layer "F.SilkS") '
            '(effects (font (size 0.8 0.8) (thickness 0.12))) (tstamp 00000000-0000-0000-0002-%012d))\n'
            '    (fp_text value "pad" (at 0 3) (layer "F.Fab") (effects (font (size 0.8 0.8) '
            '(thickness 0.12))) (tstamp 00000000-0000-0000-0003-%012d))\n'
            '    (pad "1" smd %s (layers "F.Cu" "F.Paste" "F.Mask") '
            '(tstamp 00000000-0000-0000-0004-%012d))\n'
            '  )\n' % (ref, at, ref, ref, ref, pad, ref))


def _track(kind, points, code, n):
    return ('  (%s %s (width 0.25) (layer "F.Cu") (net %d) '
            '(tstamp 00000000-0000-0000-0005-%012d))\n' % (kind, points, code, n))


CLIP_BOARD = (
    '(kicad_pcb (version 20211014) (generator pcbnew)\n  (general (thickness 1.6))\n'
    '  (paper "A4")\n  (layers (0 "F.Cu" signal) (31 "B.Cu" signal) (44 "Edge.Cuts" user))\n'
    '  (setup (pad_to_mask_clearance 0))\n  (net 0 "")\n  (net 1 "arc out of the pad and back")\n'
    '  (net 2 "bent run into a rotated rounded pad")\n  (net 3 "branch inside the pad")\n'
    + _footprint(1, "20 10", 'rect (at 0 0) (size 4 4) (net 1 "arc out of the pad and back")')
    + _footprint(2, "20 30 30", 'roundrect (at 0 0 30) (size 3 1.5) (roundrect_rratio 0.25) '
                                '(net 2 "bent run into a rotated rounded pad")')
    + _footprint(3, "60 10", 'rect (at 0 0) (size 4 4) (net 3 "branch inside the pad")')
    + _track("arc", "(start 23 10) (mid 23.290569 11.790569) (end 21.5 11.5)", 1, 1)
    + _track("segment", "(start 20 10) (end 23 10)", 1, 2)
    + _track("segment", "(start 21.5 11.5) (end 26 11.5)", 1, 3)
    + _track("segment", "(start 30 32) (end 25 30.5)", 2, 4)
    + _track("segment", "(start 25 30.5) (end 20.8 30.2)", 2, 5)
    + _track("segment", "(start 20.8 30.2) (end 20 30)", 2, 6)
    + _track("segment", "(start 60 10) (end 61 11)", 3, 7)
    + _track("segment", "(start 61 11) (end 65 11)", 3, 8)
    + _track("segment", "(start 61 11) (end 61 15)", 3, 9)
    + ')\n')


def hand_made_board(nets):
    text = BOARD_HEAD
    for code, (name, _) in enumerate(nets, 1):
        text += b'  (net %d "%s")\n' % (code, name)
    # Each net's track on a row of its own: KiCad 9 gives tracks that touch one net at load.
    for code, (_, mm) in enumerate(nets, 1):
        text += (b'  (segment (start 0 %d) (end %d %d) (width 0.25) (layer "F.Cu") (net %d) '
                 b'(tstamp 00000000-0000-0000-0000-%012d))\n' % (2 * code, mm, 2 * code, code, code))
    return text + b')\n'


def records_bytes(path, board=False):
    """[(name bytes, length text)] as netspan's reader takes them, names byte for byte."""
    result = subprocess.run([RECORDS] + (["--board"] if board else []) + [path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.split(b"\n")
    assert lines[-1] == b"" and lines[-2].startswith(b"records "), lines[-3:]
    return [tuple(line.rsplit(b"\t", 1)) for line in lines[:-2]]


def run_module(args, cwd=PLUGIN_PARENT, umask=None, timeout=None):
    return subprocess.run([sys.executable, "-m", "netspan_lengths"] + args, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


class Deadline:
    """A block that must end within seconds: a call that blocks (a FIFO opened for reading
    with no writer) fails the test instead of hanging it."""

    class Passed(Exception):
        pass

    def __init__(self, seconds):
        self.seconds = seconds

    def _alarm(self, *_):
        raise Deadline.Passed("still running after %d s: blocked" % self.seconds)

    def __enter__(self):
        self.previous = signal.signal(signal.SIGALRM, self._alarm)
        signal.alarm(self.seconds)

    def __exit__(self, *_):
        signal.alarm(0)
        signal.signal(signal.SIGALRM, self.previous)


def special_files(folder):
    """(what, path) of files at a lengths path that are no regular files: none of them may be
    replaced, written into or opened for reading (a FIFO without a writer blocks)."""
    fifo = os.path.join(folder, "fifo.lengths")
    os.mkfifo(fifo)
    sock = os.path.join(folder, "socket.lengths")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(sock)
    listener.close()
    link = os.path.join(folder, "to-fifo.lengths")
    os.symlink(fifo, link)
    return [("a character device", "/dev/null"), ("a FIFO", fifo), ("a socket", sock),
            ("a link to a FIFO", link)]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="netspan-plugin-")
        self.addCleanup(shutil.rmtree, self.dir)

    def leftovers(self):
        return [f for f in os.listdir(self.dir) if f.endswith(".tmp")]


class DemoBoards(Scratch):
    """Every kicad-demos board, counted as netspan counts a saved board (tracks only): the
    plugin's text is the reference's, byte for byte; netspan's reader takes every line of it
    as one record with the same name and value; and netspan reading the board file itself
    shows the same names and values."""

    @staticmethod
    def missing():
        if not demo_boards():
            return "no kicad-demos boards in " + DEMOS
        if not os.access(REFERENCE, os.X_OK):
            return "no reference " + REFERENCE
        if not os.access(RECORDS, os.X_OK):
            return "no netspan_records helper"
        return None

    def test_every_demo_board(self):
        boards = demo_boards()
        routed = 0
        for board_file in boards:
            with self.subTest(board=os.path.basename(board_file)):
                text = lengths.lengths_text(pcbnew.LoadBoard(board_file), lengths.TRACKS)
                reference = subprocess.run([REFERENCE, "--rule", "tracks", board_file],
                                           check=True, stdout=subprocess.PIPE).stdout
                self.assertEqual(text.encode("utf-8"), reference)
                out = os.path.join(self.dir, "board.lengths")
                lengths.write_atomic(out, text)
                records = netspan_records(out)
                self.assertEqual(len(records), text.count("\n"))
                for (name, value), (want_name, want_value) in zip(records, file_records(text)):
                    self.assertEqual(name, want_name)
                    self.assertAlmostEqual(value, want_value, delta=0.0006)
                routed += sum(1 for _, value in records if value > 0)
                self.assertEqual(netspan_board(board_file), text,
                                 "netspan reading the board itself")
        self.assertGreaterEqual(len(boards), 14)
        self.assertGreater(routed, 900)   # 999 routed nets in kicad-demos 6.0.11


class KicadRule(Scratch):
    """The lengths the plugin writes are those of the DRC of the KiCad it runs in: every net
    of every kicad-demos board and of the hand-made rule boards, to the 0.1 um that KiCad
    prints, against KiCad's own DRC (tests/kicad/drc_lengths.py asks it); and the file is the
    independent reference's for that rule, byte for byte, as it is for KiCad 10's rule."""

    RULE_BOARDS = os.path.join(HERE, "..", "fixtures", "kicad-rules")

    @staticmethod
    def missing():
        if not demo_boards():
            return "no kicad-demos boards in " + DEMOS
        if not os.path.exists(DRC_LENGTHS):
            return "no " + DRC_LENGTHS + " to ask KiCad's own DRC"
        return None

    def boards(self):
        clips = os.path.join(self.dir, "clips.kicad_pcb")
        with open(clips, "w") as f:
            f.write(CLIP_BOARD)
        return (demo_boards() + sorted(glob.glob(os.path.join(self.RULE_BOARDS, "*.kicad_pcb")))
                + [clips])

    def test_every_net_as_the_drc_reports_it(self):
        compared = 0
        for board_file in self.boards():
            with self.subTest(board=os.path.basename(board_file)):
                asked = subprocess.run([sys.executable, DRC_LENGTHS, board_file],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if asked.returncode != 0 and asked.stderr.startswith(b"cannot load"):
                    print("KiCad cannot load %s: not compared" % board_file)
                    continue
                self.assertEqual(asked.returncode, 0, asked.stderr)
                drc = json.loads(asked.stdout)["nets"]
                board = pcbnew.LoadBoard(board_file)
                computation = lengths.Computation(board)
                self.assertTrue(computation.step())
                names = {code: lengths.unescape(net.GetNetname())
                         for code, net in board.GetNetsByNetcode().items() if code > 0}
                for code, nanometres in computation.nanometres.items():
                    actual = drc.get(names[code], {}).get("actual")
                    mine = "%.4f" % (nanometres / 1e6)
                    if actual is None:      # KiCad reports only nets longer than 0
                        self.assertEqual(nanometres, 0, names[code])
                    else:
                        self.assertEqual(mine, actual, names[code])
                        compared += 1
        self.assertGreater(compared, 900)

    def test_the_reference_writes_the_same_file(self):
        # The running KiCad's own rule. (KiCad 10's rule is held to KiCad 10's own DRC by
        # plugin10_test.py, inside KiCad 10.)
        for board_file in self.boards():
            try:
                board = pcbnew.LoadBoard(board_file)
            except Exception:                   # named by the test above
                continue
            for rule in (lengths.running_rule(),):
                with self.subTest(board=os.path.basename(board_file), rule=rule):
                    text = lengths.lengths_text(board, rule)
                    reference = subprocess.run([REFERENCE, "--rule", rule, board_file],
                                               check=True, stdout=subprocess.PIPE).stdout
                    self.assertEqual(text.encode("utf-8"), reference)


    # Stackups KiCad loads as they stand, however odd: each entry is (name, thickness, type);
    # every thickness differs, so a via's length tells which entries KiCad took and how.
    STACKUP_ENTRIES = {
        "FM": ("F.Mask", "0.01", "Top Solder Mask"), "F": ("F.Cu", "0.031", "copper"),
        "d1": ("dielectric 1", "0.101", "prepreg"), "I1": ("In1.Cu", "0.0172", "copper"),
        "d2": ("dielectric 2", "0.203) addsublayer (thickness 0.0507", "core"),
        "I2": ("In2.Cu", "0.0154", "copper"), "d3": ("dielectric 3", "0.307", "prepreg"),
        "B": ("B.Cu", "0.033", "copper"), "BM": ("B.Mask", "0.012", "Bottom Solder Mask"),
        "I5": ("In5.Cu", "0.0421", "copper"), "d4": ("dielectric 4", "0.0707", "core"),
        "dx": ("dielectric", "0.1013", "prepreg"),
    }
    STACKUPS = [  # (what, entries top to bottom)
        ("as KiCad writes it", "FM F d1 I1 d2 I2 d3 B BM"),
        ("no B.Cu entry", "FM F d1 I1 d2 I2 d3 BM"),
        ("no F.Cu entry", "FM d1 I1 d2 I2 d3 B BM"),
        ("no In1.Cu entry", "FM F d1 d2 I2 d3 B BM"),
        ("bottom to top", "BM B d3 I2 d2 I1 d1 F FM"),
        ("inner layers swapped", "FM F d1 I2 d2 I1 d3 B BM"),
        ("F.Cu twice, at the top", "FM F F d1 I1 d2 I2 d3 B BM"),
        ("F.Cu twice, at the bottom", "FM F d1 I1 d2 I2 d3 B BM F"),
        ("a mask between copper layers", "FM F d1 FM I1 d2 I2 d3 B BM"),
        ("a layer the board does not enable", "FM F d1 I1 d2 I5 d4 I2 d3 B BM"),
        ("a dielectric without a number", "FM F dx I1 d2 I2 d3 B BM"),
        ("no entries at all", ""),
    ]

    def stackup_board(self, what, entries):
        """Four copper layers, the stackup given, and a via of every pair with a track on each
        of its two layers."""
        make_boards = load_script("make_boards", MAKE_BOARDS)
        lines = "".join('      (layer "%s" (type "%s") (thickness %s))\n'
                        % (self.STACKUP_ENTRIES[key][0], self.STACKUP_ENTRIES[key][2],
                           self.STACKUP_ENTRIES[key][1]) for key in entries.split())
        stackup = ("    (stackup\n%s      (copper_finish \"None\")\n"
                   "      (dielectric_constraints no)\n    )\n" % lines)
        board = make_boards.Board(what, [("F.Cu", 0), ("In1.Cu", 1), ("In2.Cu", 2),
                                         ("B.Cu", 31)], stackup)
        pairs = [("F.Cu", "B.Cu"), ("F.Cu", "In1.Cu"), ("F.Cu", "In2.Cu"), ("In1.Cu", "In2.Cu"),
                 ("In1.Cu", "B.Cu"), ("In2.Cu", "B.Cu")]
        for row, (top, bottom) in enumerate(pairs):
            make_boards.via_row(board, "%s-%s" % (top, bottom), 10 + 10 * row, top, bottom,
                                top, bottom, "" if (top, bottom) == ("F.Cu", "B.Cu") else "blind")
        path = os.path.join(self.dir, "stackup %d.kicad_pcb" % len(os.listdir(self.dir)))
        with open(path, "w") as f:
            f.write(board.text())
        return path

    def test_every_stackup_as_the_drc_reads_it(self):
        # One reading of a stackup, KiCad's: entries in the file's order, copper by name
        # (enabled or not, each time it is listed), dielectrics by theirs, nothing else; and
        # each KiCad's own walk through them between a via's two layers.
        for what, entries in self.STACKUPS:
            with self.subTest(stackup=what):
                board_file = self.stackup_board(what, entries)
                asked = subprocess.run([sys.executable, DRC_LENGTHS, board_file],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(asked.returncode, 0, asked.stderr)
                drc = json.loads(asked.stdout)["nets"]
                board = pcbnew.LoadBoard(board_file)
                computation = lengths.Computation(board)
                self.assertTrue(computation.step())
                for code, net in board.GetNetsByNetcode().items():
                    if code > 0:
                        name = net.GetNetname()
                        self.assertEqual("%.4f" % (computation.nanometres[code] / 1e6),
                                         drc[name]["actual"], name)

    def test_setup_anywhere_in_the_file_as_the_drc_reads_it(self):
        for what, order, stackup in SECTION_ORDERS:
            with self.subTest(order=what):
                board_file = order_board(self.dir, what, order, stackup)
                asked = subprocess.run([sys.executable, DRC_LENGTHS, board_file],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(asked.returncode, 0, asked.stderr)
                drc = json.loads(asked.stdout)["nets"]
                computation = lengths.Computation(pcbnew.LoadBoard(board_file))
                self.assertTrue(computation.step())
                names = [name for name, _ in file_records(computation.text)]
                self.assertEqual(len(names), 4)
                for code, name in enumerate(names, 1):
                    self.assertEqual("%.4f" % (computation.nanometres[code] / 1e6),
                                     drc[name]["actual"], name)

# Where a file's (setup) stands among its first sections: KiCad 8 and 9 build the default
# stackup when (setup) closes, from the thickness known by then (1.6 mm before any
# (general (thickness))), KiCad 10 from the board's. Every board is 1.0 mm thick.
SECTION_ORDERS = [  # (what, sections in the file's order, stackup)
    ("as KiCad writes it", "general layers setup", ""),
    ("setup before general", "layers setup general", ""),
    ("setup first", "setup general layers", ""),
    ("no setup", "general layers", ""),
    ("a stackup before general", "layers setup general", "stackup"),
]


def order_board(folder, what, order, stackup):
    """Four copper layers, the sections in the order given, and a via of each kind of
    pair with a track on each of its two layers."""
    make_boards = load_script("make_boards", MAKE_BOARDS)
    entries = "F d1 I1 d2 I2 d3 B" if stackup else ""
    lines = "".join('      (layer "%s" (type "%s") (thickness %s))\n'
                    % (KicadRule.STACKUP_ENTRIES[key][0], KicadRule.STACKUP_ENTRIES[key][2],
                       KicadRule.STACKUP_ENTRIES[key][1]) for key in entries.split())
    board = make_boards.Board(what, [("F.Cu", 0), ("In1.Cu", 1), ("In2.Cu", 2),
                                     ("B.Cu", 31)],
                              "    (stackup\n%s    )\n" % lines if lines else "", "1.0")
    for row, (top, bottom) in enumerate([("F.Cu", "B.Cu"), ("F.Cu", "In1.Cu"),
                                         ("In1.Cu", "In2.Cu"), ("In2.Cu", "B.Cu")]):
        make_boards.via_row(board, "%s-%s" % (top, bottom), 10 + 10 * row, top, bottom,
                            "F.Cu", "B.Cu")
    text = board.text()
    starts = {name: text.index("  (" + word) for name, word in
              [("general", "general"), ("layers", "paper"), ("setup", "setup")]}
    ends = {"general": starts["layers"], "layers": starts["setup"],
            "setup": text.index("  )\n\n", starts["setup"]) + 5}
    head, rest = text[:starts["general"]], text[ends["setup"]:]
    text = head + "".join(text[starts[name]:ends[name]] for name in order.split()) + rest
    path = os.path.join(folder, "order %d.kicad_pcb" % len(os.listdir(folder)))
    with open(path, "w") as f:
        f.write(text)
    return path


class Follow(Scratch):
    """The follow mode on a board changed through the API, with the board's modification
    counter raised after each change as the editor's OnModify does: one write per change of
    a length or name, none when nothing changed, and no computation at all while the counter
    stands still."""

    BOARD = "pic_programmer/pic_programmer.kicad_pcb"

    @staticmethod
    def missing():
        board = os.path.join(DEMOS, Follow.BOARD)
        return None if os.path.exists(board) else "no demo board " + board

    def setUp(self):
        super().setUp()
        self.board = pcbnew.LoadBoard(os.path.join(DEMOS, self.BOARD))
        self.path = os.path.join(self.dir, "pic.lengths")
        self.follower = lengths.Follower(self.board, self.path)

    def values(self):
        with open(self.path, encoding="utf-8") as f:
            return dict(file_records(f.read()))

    def edited(self):
        """What the editor does after every edit, undo and redo."""
        self.board.BuildConnectivity()
        self.board.IncrementTimeStamp()

    def settle(self):
        """Ticks until no computation is under way; True when one of them wrote."""
        wrote = self.follower.tick()
        while self.follower.computation is not None:
            wrote = self.follower.tick() or wrote
        return wrote

    def assert_tick(self, writes, why):
        before = os.stat(self.path) if os.path.exists(self.path) else None
        computations = self.follower.computations
        self.assertEqual(self.settle(), writes, why)
        self.assertEqual(self.follower.computations, computations + 1, why)
        after = os.stat(self.path)
        if not writes:
            self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns),
                             why + ": the file must stay untouched")
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(f.read(), lengths.file_text(self.board), why)
        for _ in range(3):
            self.assertEqual(self.follower.tick(), False, why + ": a tick without a change")
        self.assertEqual(self.follower.computations, computations + 1,
                         why + ": an unchanged counter computes nothing")

    def segment(self):
        """A straight copper segment of a named net, not axis-aligned nor of length zero, and
        for KiCad 10's rule, which clips tracks in the pads and vias they end in, 2 mm away
        from every pad and via (moved a millimetre it still ends in none)."""
        clear = []
        if lengths.running_rule() == lengths.KICAD10:
            clear = [pad.GetPosition() for pad in self.board.GetPads()] + [
                track.GetPosition() for track in self.board.GetTracks()
                if track.Type() == pcbnew.PCB_VIA_T]

        def far(p):
            return all(math.hypot(p.x - q.x, p.y - q.y) > 2000000 for q in clear)
        for track in self.board.GetTracks():
            if (track.Type() == pcbnew.PCB_TRACE_T and track.GetNetCode() > 0
                    and track.GetStart().x != track.GetEnd().x
                    and far(track.GetStart()) and far(track.GetEnd())):
                return track
        self.fail("no segment")

    def add_track(self, kind, code, points, layer=None):
        track = kind(self.board)
        track.SetStart(point(*points[0]))
        if kind is pcbnew.PCB_ARC:
            track.SetMid(point(*points[1]))
        track.SetEnd(point(*points[-1]))
        track.SetLayer(pcbnew.F_Cu if layer is None else layer)
        track.SetWidth(250000)
        track.SetNetCode(code)
        self.board.Add(track)
        return track

    def test_one_write_per_change(self):
        self.assert_tick(True, "the first tick writes the file")
        track = self.segment()
        net = track.GetNetCode()
        name = lengths.token_name(track.GetNetname())
        base = self.values()[name]

        track.Move(point(1000000, 0))
        self.edited()
        self.assert_tick(False, "a whole track moved keeps every length")

        end = track.GetEnd()
        track.SetEnd(point(end.x + 2000000, end.y))
        self.edited()
        self.assert_tick(True, "an end dragged changes a length")
        self.assertNotEqual(self.values()[name], base)

        self.board.Remove(track)
        self.edited()
        self.assert_tick(True, "a track deleted")
        without = self.values()[name]
        self.assertLess(without, base)

        self.add_track(pcbnew.PCB_TRACK, net, [(0, 0), (3000000, 0)])
        self.edited()
        self.assert_tick(True, "a track added")
        self.assertAlmostEqual(self.values()[name], without + 3.0, places=3)

        # A quarter circle of radius 2 mm: pi mm, from its three points.
        r = 2000000
        self.add_track(pcbnew.PCB_ARC, net,
                       [(r, 0), (round(r / math.sqrt(2)), round(r / math.sqrt(2))), (0, r)])
        self.edited()
        self.assert_tick(True, "an arc added")
        self.assertAlmostEqual(self.values()[name], without + 3.0 + math.pi, places=3)

        # A through via that touches nothing: KiCad 6-7 count its whole span (1.545 mm on
        # this board's 1.6 mm stackup), KiCad 8-9 only what connects through it (nothing).
        via = pcbnew.PCB_VIA(self.board)
        via.SetPosition(point(50000000, 50000000))
        via.SetLayerPair(pcbnew.F_Cu, pcbnew.B_Cu)
        via.SetNetCode(net)
        self.board.Add(via)
        self.edited()
        counted = lengths.running_rule() == lengths.KICAD6
        self.assert_tick(counted, "a via touching nothing")
        self.assertAlmostEqual(self.values()[name], without + 3.0 + math.pi +
                               (1.545 if counted else 0.0), places=3)
        self.add_track(pcbnew.PCB_TRACK, net, [(0, 0), (0, 7000000)], layer=pcbnew.Dwgs_User)
        self.edited()
        self.assert_tick(False, "a track off copper adds no length")

        net_item = self.board.GetNetsByNetcode()[net]
        net_item.SetNetname("/clock out\tB")
        self.edited()
        self.assert_tick(True, "a net renamed to hold blanks")
        shown = "/clock" + NBSP + "out" + NBSP + "B"
        self.assertIn(shown, self.values())
        self.assertNotIn(name, self.values())
        self.assertEqual(self.follower.writes, 6 + counted)

    def test_rests_until_the_board_changes(self):
        # What the editor's side asks after each tick and on each idle event.
        self.settle()
        self.assertFalse(self.follower.resting(), "a pause is owed after computing")
        self.assertFalse(self.follower.tick())
        self.assertTrue(self.follower.resting())
        self.assertFalse(self.follower.changed())
        self.assertFalse(self.follower.file_gone())
        self.board.IncrementTimeStamp()
        self.assertTrue(self.follower.changed())
        os.unlink(self.path)
        self.assertTrue(self.follower.file_gone())

    def test_a_deleted_file_comes_back_without_computing(self):
        self.settle()
        computations = self.follower.computations
        with open(self.path, encoding="utf-8") as f:
            text = f.read()
        os.unlink(self.path)
        self.assertTrue(self.follower.tick(), "the deleted file is written again")
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(self.follower.computations, computations)

    def test_goes_on_with_a_file_written_outside_a_tick(self):
        self.settle()
        other = os.path.join(self.dir, "other.lengths")
        stamp = self.board.GetTimeStamp()
        text = lengths.write_lengths(self.board, other)
        self.follower.wrote(other, text, stamp)
        before = os.stat(other).st_mtime_ns
        self.assertFalse(self.follower.tick(), "written already: nothing to write")
        self.assertEqual(os.stat(other).st_mtime_ns, before)
        self.follower.wrote(other, "")       # the file holds something else, the board not
        self.edited()
        self.assertTrue(self.settle())
        with open(other, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)

    def test_a_fifo_at_the_path_never_blocks_a_tick(self):
        # The tick runs inside the editor: a FIFO put where the file was must neither block
        # it (reading a FIFO waits for a writer) nor be replaced; the tick raises OSError,
        # which stops the follow mode with a message.
        self.settle()
        os.unlink(self.path)
        os.mkfifo(self.path)
        track = self.segment()
        end = track.GetEnd()
        track.SetEnd(point(end.x + 1000000, end.y))
        self.edited()
        with Deadline(20):
            with self.assertRaises(OSError):
                self.settle()
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path).st_mode))
        self.assertEqual(self.leftovers(), [])

    def test_unwritable_folder_raises_os_error(self):
        self.follower.wrote(os.path.join(self.dir, "no-such-folder", "x.lengths"), None)
        with self.assertRaises(OSError):
            self.settle()
        self.assertEqual(self.leftovers(), [])


class Steps(Scratch):
    """The largest demo board computed in steps of a fraction of its time: the same text as
    in one go; a board that changes between two steps is never written half old, half new;
    and the pauses keep computing under 5 % of the editor's time."""

    BOARD = "video/video.kicad_pcb"

    @staticmethod
    def missing():
        board = os.path.join(DEMOS, Steps.BOARD)
        return None if os.path.exists(board) else "no demo board " + board

    @classmethod
    def setUpClass(cls):
        # One load for all: KiCad takes seconds over it, and every test holds its file to
        # the board as it is then.
        cls.board = pcbnew.LoadBoard(os.path.join(DEMOS, cls.BOARD))

    def setUp(self):
        super().setUp()
        self.path = os.path.join(self.dir, "video.lengths")
        self.addCleanup(setattr, lengths, "STEP_SECONDS", lengths.STEP_SECONDS)

    def test_steps_add_up_to_the_whole(self):
        whole = lengths.lengths_text(self.board)
        for rule in lengths.RULES:
            with self.subTest(rule=rule):
                computation = lengths.Computation(self.board, rule)
                while not computation.step(0.0):     # one chunk of items at a time
                    pass
                self.assertGreater(computation.steps, 30)
                self.assertEqual(computation.text, lengths.lengths_text(self.board, rule))
        computation = lengths.Computation(self.board)
        computation.step()
        self.assertEqual(computation.text, whole)

    def test_one_long_net_in_many_steps(self):
        # KiCad 10's rule works net by net: one net of thousands of tracks in one run is still
        # computed a chunk at a time, in as many steps again as reading its tracks takes.
        count = 4000
        text = BOARD_HEAD + b'  (net 1 "long")\n' + b"".join(
            b'  (segment (start %.2f 10) (end %.2f 10) (width 0.25) (layer "F.Cu") (net 1) '
            b'(tstamp 00000000-0000-0000-0000-%012d))\n' % (i / 100, (i + 1) / 100, i + 1)
            for i in range(count)) + b")\n"
        path = os.path.join(self.dir, "long.kicad_pcb")
        with open(path, "wb") as f:
            f.write(text)
        board = pcbnew.LoadBoard(path)
        computation = lengths.Computation(board, lengths.KICAD10)
        while not computation.step(0.0):
            pass
        reading = -(-count // lengths.Computation.CHUNK)
        self.assertGreater(computation.steps, 2 * reading)
        self.assertEqual(computation.nanometres[1], count * 10000)
        self.assertEqual(computation.text, "long 40.000\n")

    def test_a_change_between_steps_starts_again(self):
        computation = lengths.Computation(self.board)
        self.assertFalse(computation.step(0.0))
        self.board.IncrementTimeStamp()
        with self.assertRaises(lengths.Stale):
            computation.step(0.0)

        lengths.STEP_SECONDS = 0.0
        follower = lengths.Follower(self.board, self.path)
        follower.tick()
        self.assertIsNotNone(follower.computation)
        old = follower.computation
        # Half the board's tracks made longer between two steps, as by an edit between two
        # of the editor's events.
        tracks = [t for t in self.board.GetTracks() if t.Type() == pcbnew.PCB_TRACE_T]
        for track in tracks[len(tracks) // 2:]:
            end = track.GetEnd()
            track.SetEnd(point(end.x + 1000000, end.y))
        self.board.BuildConnectivity()
        self.board.IncrementTimeStamp()
        while follower.computation is None or follower.computation is old:
            self.assertFalse(follower.tick(), "no file of the board as it was")
        while not follower.tick():
            pass
        self.assertEqual(follower.writes, 1)
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(f.read(), lengths.file_text(self.board))

    def test_pauses_keep_computing_under_five_percent(self):
        lengths.STEP_SECONDS = 0.0       # one chunk of items per step, however fast the machine
        follower = lengths.Follower(self.board, self.path)
        for edit in range(3):
            computing = paused = 0.0
            steps = 0
            while True:
                wrote = follower.tick()
                computing += follower.last_cost
                paused += follower.pause_ms() / 1000.0
                steps += 1
                if wrote:
                    break
            self.assertGreater(steps, 3, "a computation in several steps")
            self.assertGreaterEqual(paused, lengths.PAUSE_FACTOR * computing * 0.95)
            # Nothing changes: checks at the idle pace.
            for _ in range(5):
                self.assertFalse(follower.tick())
                self.assertEqual(follower.pause_ms(), lengths.CHECK_MS)
            track = [t for t in self.board.GetTracks() if t.Type() == pcbnew.PCB_TRACE_T][edit]
            end = track.GetEnd()
            track.SetEnd(point(end.x + 1000000, end.y))
            self.board.IncrementTimeStamp()
        self.assertEqual(follower.computations, 3)


class CommandLine(Scratch):
    """python3 -m netspan_lengths BOARD [OUT], run from the folder that holds the plugin."""

    BOARD = "stickhub/StickHub.kicad_pcb"   # arcs, vias and segments

    @staticmethod
    def missing():
        board = os.path.join(DEMOS, CommandLine.BOARD)
        return None if os.path.exists(board) else "no demo board " + board

    def setUp(self):
        super().setUp()
        self.board = os.path.join(self.dir, "Stick Hub.kicad_pcb")
        shutil.copy(os.path.join(DEMOS, self.BOARD), self.board)
        self.text = lengths.file_text(pcbnew.LoadBoard(self.board))

    def test_never_writes_over_the_board_or_another_kicad_file(self):
        os.mkdir(os.path.join(self.dir, "sub"))
        os.symlink(self.board, os.path.join(self.dir, "link.lengths"))
        os.link(self.board, os.path.join(self.dir, "hard.lengths"))
        contents = {  # existing files of KiCad's under names of no kind
            "schematic.lengths": "(kicad_sch (version 20211123) (generator eeschema)\n",
            "project.json": '{\n  "board": {\n    "design_settings": {}\n  },\n'
                            '  "meta": {\n    "version": 1\n  }\n}\n',
        }
        for name, text in contents.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        with open(self.board, "rb") as f:
            board_bytes = f.read()
        cases = [  # OUT
            self.board,
            os.path.join(self.dir, ".", "Stick Hub.kicad_pcb"),
            os.path.join(self.dir, "sub", "..", "Stick Hub.kicad_pcb"),
            os.path.join(self.dir, "link.lengths"),
            os.path.join(self.dir, "hard.lengths"),
            os.path.join(self.dir, "new.kicad_pro"),
            os.path.join(self.dir, "sub"),
        ] + [os.path.join(self.dir, name) for name in contents]   # the rest: Rules
        for out in cases:
            with self.subTest(out=os.path.relpath(out, self.dir)):
                result = run_module([self.board, out])
                self.assertEqual(result.returncode, 2)
                message = result.stderr.decode()
                self.assertIn("will not write the lengths file over", message)
                self.assertNotIn("Traceback", message)
                with open(self.board, "rb") as f:
                    self.assertTrue(f.read() == board_bytes, "the board changed")
        for name, text in contents.items():
            with open(os.path.join(self.dir, name)) as f:
                self.assertEqual(f.read(), text, name)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "new.kicad_pro")))
        self.assertEqual(os.listdir(os.path.join(self.dir, "sub")), [])
        self.assertEqual(self.leftovers(), [])

    def test_never_replaces_or_blocks_on_what_is_not_a_regular_file(self):
        for what, out in special_files(self.dir):
            with self.subTest(out=what):
                kind = os.lstat(out).st_mode
                try:
                    result = run_module([self.board, out], timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail("blocked on %s" % what)
                self.assertEqual(result.returncode, 2, result.stderr)
                message = result.stderr.decode()
                self.assertIn("will not write the lengths file over", message)
                self.assertIn("not a regular file", message)
                self.assertNotIn("Traceback", message)
                self.assertEqual(os.lstat(out).st_mode, kind, "%s was replaced" % what)
        self.assertEqual(self.leftovers(), [])

    def test_writes_through_a_symbolic_link(self):
        # The link stays, its target gets the lengths: as a shell's > would, also where the
        # target is not there yet; a link to a name of KiCad's is refused like that name.
        os.mkdir(os.path.join(self.dir, "real"))
        old_target = os.path.join(self.dir, "real", "old.lengths")
        with open(old_target, "w") as f:
            f.write("OLD 1.000\n")
        cases = [  # (link, where it points, relative)
            ("Stick Hub.lengths", old_target, False),
            ("relative.lengths", os.path.join("real", "old.lengths"), True),
            ("dangling.lengths", os.path.join(self.dir, "real", "new.lengths"), False),
        ]
        for name, target, relative in cases:
            with self.subTest(link=name):
                link = os.path.join(self.dir, name)
                os.symlink(target, link)
                result = run_module([self.board, link])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.islink(link), "the link was replaced")
                self.assertEqual(os.readlink(link), target)
                with open(os.path.join(self.dir, target) if relative else target,
                          encoding="utf-8") as f:
                    self.assertEqual(f.read(), self.text)
        os.symlink("v.kicad_pro", os.path.join(self.dir, "pro.lengths"))
        result = run_module([self.board, os.path.join(self.dir, "pro.lengths")])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "v.kicad_pro")))
        loop = os.path.join(self.dir, "loop.lengths")
        os.symlink(loop, loop)
        result = run_module([self.board, loop])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertTrue(os.path.islink(loop))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "real"))),
                         ["new.lengths", "old.lengths"])
        self.assertEqual(self.leftovers(), [])

    def test_help_and_a_lengths_file_given_as_the_board(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                result = run_module([option])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertIn(b"usage: python3 -m netspan_lengths BOARD", result.stdout)
                self.assertIn(b"OUT", result.stdout)
        written = os.path.join(self.dir, "Stick Hub.lengths")
        self.assertEqual(run_module([self.board]).returncode, 0)
        renamed = os.path.join(self.dir, "dump.txt")
        shutil.copy(written, renamed)
        for given in (written, renamed):
            with self.subTest(board=os.path.basename(given)):
                before = os.stat(given)
                result = run_module([given])
                self.assertEqual(result.returncode, 2, result.stderr)
                message = result.stderr.decode()
                self.assertIn("is a lengths file, not a board", message)
                self.assertNotIn("board itself", message)
                after = os.stat(given)
                self.assertEqual((after.st_ino, after.st_mtime_ns),
                                 (before.st_ino, before.st_mtime_ns))

    def test_writes_beside_the_board_or_to_out_with_ordinary_permissions(self):
        cases = [  # (arguments after the board, file expected, umask, mode)
            ([], "Stick Hub.lengths", 0o022, 0o644),
            (["out.lengths"], "out.lengths", 0o027, 0o640),
            (["again.lengths"], "again.lengths", 0o077, 0o600),
        ]
        for extra, expected, umask, mode in cases:
            with self.subTest(extra=extra):
                args = [self.board] + [os.path.join(self.dir, e) for e in extra]
                result = run_module(args, umask=umask)
                self.assertEqual(result.returncode, 0, result.stderr)
                path = os.path.join(self.dir, expected)
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), self.text)
                self.assertEqual(os.stat(path).st_mode & 0o777, mode)
        self.assertEqual(self.leftovers(), [])

    def test_replaces_an_existing_file_by_rename(self):
        path = os.path.join(self.dir, "Stick Hub.lengths")
        with open(path, "w") as f:
            f.write("OLD 1.000\n")
        keep = os.path.join(self.dir, "reader-still-open")
        os.link(path, keep)       # what a reader holding the old file sees
        self.assertEqual(run_module([self.board]).returncode, 0)
        with open(keep) as f:
            self.assertEqual(f.read(), "OLD 1.000\n")
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.text)

    def test_failures_say_why_without_a_traceback(self):
        garbage = os.path.join(self.dir, "garbage.kicad_pcb")
        with open(garbage, "w") as f:
            f.write("not a board\n")
        cases = [  # (arguments, exit status, words in the message)
            ([self.board, os.path.join(self.dir, "missing", "x.lengths")], 1, "cannot write"),
            ([os.path.join(self.dir, "none.kicad_pcb")], 1, "no board file"),
            ([garbage], 1, "could not read"),
            ([], 2, "usage"),
            (["a", "b", "c"], 2, "usage"),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                result = run_module(args)
                self.assertEqual(result.returncode, status)
                message = result.stderr.decode()
                self.assertIn(words, message)
                self.assertNotIn("Traceback", message)
        self.assertEqual(self.leftovers(), [])


class HandMadeBoards(Scratch):
    """The command line on boards made by hand for what no real board shows: names that
    netspan's reader takes and KiCad's Python struggles with, and what a killed writer
    leaves behind."""

    @staticmethod
    def missing():
        return None if os.access(RECORDS, os.X_OK) else "no netspan_records helper"

    def test_writes_every_net_netspans_reader_takes_or_names_it(self):
        # What KiCad 6's pcbnew makes of these: a run of braces and an encoded surrogate
        # (ED A0 80, which KiCad's UTF-8 decoding keeps and Python's refuses, so
        # GetNetname() raises) are nets as written; bytes that are not UTF-8 at all (FF, a
        # cut sequence, a \xff escape) become "", their tracks belong to no net.
        # KiCad 9's own loader needs minutes and gigabytes for a name of 200,000 braces (the
        # process is killed), and 6 s for 20,000: it gets a run it can load.
        braces = 200000 if lengths.running_rule() == lengths.KICAD6 else 5000
        nets = [
            (b"GND", 1),
            (b"{" * 1000, 2),
            (b"{" * braces + b"{slash}", 3),
            (b"A\xffB", 4),
            (b"caf\xc3\xa9 {slash}x", 5),
            (b"X\\xffY", 6),
            (b"Z\xed\xa0\x80W", 7),
            (b"L\xc3", 8),
            (b"~{RESET}{slash}", 9),
            (b"~{SUSPEND{slash}}RI", 10),      # an overbar around an escape (vme-wren)
        ]
        board = os.path.join(self.dir, "hand.kicad_pcb")
        with open(board, "wb") as f:
            f.write(hand_made_board(nets))
        out = os.path.join(self.dir, "hand.lengths")
        result = run_module([board, out])
        self.assertEqual(result.returncode, 0, result.stderr)
        message = result.stderr.decode("utf-8")
        self.assertNotIn("Traceback", message)
        dropped = [b"A\xffB", b"X\xffY", b"L\xc3"]
        self.assertIn("lacks 3 net(s)", message)
        for name in dropped:
            self.assertIn(name.decode("utf-8", "backslashreplace"), message)

        # Every net netspan's board reader takes is in the file, name and length byte for
        # byte, but for those the message names.
        nbsp = NBSP.encode("utf-8")
        want = [(name.replace(b" ", nbsp), length)
                for name, length in records_bytes(board, board=True) if name not in dropped]
        self.assertEqual(len(want), len(nets) - len(dropped))
        got = records_bytes(out)
        self.assertEqual([(name, float(v)) for name, v in got],
                         [(name, float(v)) for name, v in want])
        self.assertIn((b"{" * braces + b"/", b"3.000"), got)
        self.assertIn((b"Z\xed\xa0\x80W", b"7.000"), got)
        self.assertIn((b"~{SUSPEND/}RI", b"10.000"), got)

    def test_says_where_its_lengths_come_from_as_netspan_reads_it(self):
        # After the records, the board, the KiCad, its rule and unit, the count, and the
        # names KiCad stores otherwise than the records have them (a blank, {slash}); every
        # reader that keeps to the lengths file's rules reads the records alone.
        board = os.path.join(self.dir, "my board.kicad_pcb")
        with open(board, "wb") as f:
            f.write(hand_made_board([(b"GND", 1), (b"A B", 2), (b"x{slash}y", 3)]))
        out = os.path.join(self.dir, "mine.lengths")
        result = run_module([board, out])
        self.assertEqual(result.returncode, 0, result.stderr)
        got = records_bytes(out)
        self.assertEqual(got, [(b"GND", b"1.000"), (b"A\xc2\xa0B", b"2.000"), (b"x/y", b"3.000")])
        source = subprocess.run([RECORDS, "--source", out], stdout=subprocess.PIPE, check=True)
        self.assertEqual(source.stdout.decode("utf-8").splitlines(), [
            "board\t" + os.path.abspath(board),
            "kicad\t" + pcbnew.Version().strip(),
            "rule\t" + lengths.running_rule(),
            "unit\tmm",
            "nets\t3",
            "stored\tA" + NBSP + "B\tA B",
            "stored\tx/y\tx{slash}y",
        ])
        with open(out, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.endswith("\ncomplete\n"), text[-200:])

    def test_removes_its_stale_temporary_files(self):
        board = os.path.join(self.dir, "b.kicad_pcb")
        with open(board, "wb") as f:
            f.write(hand_made_board([(b"GND", 1)]))
        old = time.time() - 120
        files = {  # name: (modified, kept)
            ".b.lengths.x1y2z3_4.tmp": (old, False),           # a killed writer's
            ".b.lengths.a1b2c3d4.tmp": (time.time(), True),     # a write going on
            ".other.lengths.a1b2c3d4.tmp": (old, True),         # another file's
            ".b.lengths.abc.tmp": (old, True),                  # not mkstemp's name
            ".b.lengths.A1B2C3D4.tmp": (old, True),
            "b.lengths.a1b2c3d4.tmp": (old, True),
            "notes.tmp": (old, True),
        }
        for name, (modified, _) in files.items():
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write("x")
            os.utime(path, (modified, modified))
        os.mkdir(os.path.join(self.dir, ".b.lengths.folder12.tmp"))
        os.utime(os.path.join(self.dir, ".b.lengths.folder12.tmp"), (old, old))
        result = run_module([board])
        self.assertEqual(result.returncode, 0, result.stderr)
        left = set(os.listdir(self.dir))
        for name, (_, kept) in files.items():
            self.assertEqual(name in left, kept, name)
        self.assertIn(".b.lengths.folder12.tmp", left)
        self.assertIn("b.lengths", left)


class EditorClose(Scratch):
    """The editor's window closed while its board is followed: a real wx frame under a
    display stands for KiCad's, with the plugin's handler pushed onto it as in the editor.
    The frame's own close handler runs once, the follow mode stops once (its timer with it)
    and before the frame goes, the file is written once; a close the editor cancels goes
    on following."""

    @staticmethod
    def missing():
        if not os.environ.get("DISPLAY"):
            return "no display (tests/with-xvfb runs this group)"
        try:
            import wx           # noqa: F401
        except ImportError as error:
            return "no wx for the plugin's editor side: %s" % error
        return None

    def setUp(self):
        super().setUp()
        import wx
        from netspan_lengths import plugin
        self.wx, self.plugin = wx, plugin
        self.app = wx.GetApp() or wx.App(False)
        self.keeper = getattr(EditorClose, "keeper", None) or wx.Frame(None)
        EditorClose.keeper = self.keeper      # the loop never ends for want of a window
        board_file = os.path.join(self.dir, "close.kicad_pcb")
        with open(board_file, "wb") as f:
            f.write(hand_made_board([(b"CLK", 5)]))
        self.board = pcbnew.LoadBoard(board_file)
        self.path = os.path.join(self.dir, "close.lengths")
        self.frame = wx.Frame(None, title="editor", name="PcbFrame")
        self.closes = []
        self.frame.Bind(wx.EVT_CLOSE, self.on_editor_close)
        self.frame.Show()
        self.addCleanup(self.gone)
        self.following = plugin.Following(current_board=lambda: self.board,
                                          frame=lambda: self.frame)
        followed, plugin.FOLLOWING = plugin.FOLLOWING, self.following
        self.addCleanup(setattr, plugin, "FOLLOWING", followed)
        self.direct = plugin.Direct({})
        self.direct.install()
        self.addCleanup(self.direct.uninstall)
        self.writes, self.stops, self.timer_stops = [], [], []
        write = lengths.write_atomic
        lengths.write_atomic = lambda path, text: (self.writes.append(path), write(path, text))
        self.addCleanup(setattr, lengths, "write_atomic", write)
        stop = self.following.stop
        self.following.stop = lambda: (self.stops.append(1), stop())
        self.assertTrue(self.following.start(self.board, self.path))
        timer_stop = self.following.timer.Stop
        self.following.timer.Stop = lambda: (self.timer_stops.append(1), timer_stop())
        self.assertEqual(self.frame.GetEventHandler(), self.direct.handler)

    def gone(self):
        # A frame left behind would be the next test's editor (found by its name).
        if self.frame:
            self.frame.Destroy()
            self.run_until(lambda: not self.frame, "the frame was never destroyed")

    def on_editor_close(self, event):
        self.closes.append(event.CanVeto())
        if self.veto:
            event.Veto()
        else:
            self.frame.Destroy()

    def run_until(self, done, why):
        """Runs the event loop until done() (at most ten seconds)."""
        deadline = time.monotonic() + 10
        poll = self.wx.Timer()

        def check(_event):
            if done() or time.monotonic() > deadline:
                poll.Stop()
                self.app.ExitMainLoop()
        poll.Bind(self.wx.EVT_TIMER, check)
        poll.Start(10)
        self.app.MainLoop()
        self.assertTrue(done(), why)

    def test_a_close_stops_following_once_before_the_frame_goes(self):
        self.veto = False
        self.frame.Close()
        self.assertEqual(self.closes, [True], "the editor's own close handler, once")
        self.assertFalse(self.following.active())
        self.assertEqual((len(self.stops), len(self.timer_stops)), (1, 1))
        self.assertEqual(self.frame.GetEventHandler(), self.frame, "a handler left pushed")
        self.run_until(lambda: not self.frame, "the frame was never destroyed")
        self.assertEqual(self.closes, [True])
        self.assertEqual((len(self.stops), len(self.timer_stops)), (1, 1),
                         "stopped again when the frame went")
        self.assertEqual(self.writes, [self.path])

    def test_a_cancelled_close_goes_on_following(self):
        self.veto = True
        self.frame.Close()
        self.assertEqual(self.closes, [True])
        self.assertTrue(self.following.active())
        self.assertEqual((self.stops, self.timer_stops), ([], []))
        track = self.board.GetTracks()[0]
        track.SetEnd(point(track.GetEnd().x + 1000000, track.GetEnd().y))
        self.board.IncrementTimeStamp()
        self.run_until(lambda: len(self.writes) == 2 and not self.following.scheduled,
                       "the edit after a cancelled close was not written")
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(file_records(f.read()), [("CLK", 6.0)])
        self.assertEqual(self.closes, [True])
        self.assertEqual((self.stops, self.timer_stops), ([], []))
        # (A frame made in Python is no longer the same Python object when its destroy
        # event comes, as KiCad's is: the follow mode is stopped here instead.)
        self.following.stop()
        self.frame.Destroy()
        self.run_until(lambda: not self.frame, "the frame was never destroyed")
        self.assertEqual(len(self.writes), 2)


class Rules(unittest.TestCase):
    """Names, arcs, the rule of each KiCad release and the stackup's via heights, case by
    case, without a board."""

    @staticmethod
    def missing():
        return None

    def test_names_as_kicad_shows_them_in_one_token(self):
        cases = [
            ("GND", "GND"),
            ("/CPU/A{slash}B", "/CPU/A/B"),
            ("Net-(U4-~{RXT}{slash}GPIO.3)", "Net-(U4-~{RXT}/GPIO.3)"),
            ("/Core/PSRAM_~{CS}", "/Core/PSRAM_~{CS}"),
            ("${slash}", "${slash}"),
            ("a{backslash}b{dblquote}{lt}{gt}{colon}{bar}{comma}{quote}{dollar}{brace}",
             "a\\b\"<>:|,'${"),
            ("{unknown}", "{unknown}"),
            ("{x{slash}}", "{x/}"),
            ("open{slash", "open{slash"),
            ("{}", "{}"),
            ("/Infrared Transmitter/TX1_5V_J", "/Infrared" + NBSP + "Transmitter/TX1_5V_J"),
            ("a{space}b{tab}c{return}d", "a" + NBSP + "b" + NBSP + "c" + NBSP + "d"),
            ("v\x0bf\x0cr\r", "v" + NBSP + "f" + NBSP + "r" + NBSP),
            ("caf\u00e9\u2003x", "caf\u00e9\u2003x"),   # not a separator to netspan's reader
        ]
        for escaped, shown in cases:
            with self.subTest(name=escaped):
                self.assertEqual(lengths.token_name(escaped), shown)

    def test_escapes_undone_in_one_pass_as_kicad_undoes_them(self):
        # The plugin's decoder and the reference's, against KiCad's plain recursive way: a
        # table of the cases that matter, then every short name of braces, markup and words.
        reference = kicad_lengths_module().unescape_braces
        cases = [
            ("{x{slash}}", "{x/}"), ("{{slash}}", "{/}"), ("{{{slash}}}{slash}", "{{/}}/"),
            ("{slash", "{slash"), ("{a{slash}", "{a/"), ("a{", "a{"), ("}{slash}}", "}/}"),
            ("{unknown}", "{unknown}"), ("{Slash}", "{Slash}"), ("{}", "{}"),
            ("~{RESET}", "~{RESET}"), ("~{slash}", "~{slash}"), ("^{2}_{i}${V}", "^{2}_{i}${V}"),
            ("~{a{slash}b}", "~{a/b}"), ("~{~{slash}}", "~{~{slash}}"), ("~{{slash}}", "~{/}"),
            ("~{SUSPEND{slash}}RI", "~{SUSPEND/}RI"), ("X{slash}~{Y}", "X/~{Y}"),
            ("{dblquote}{quote}{lt}{gt}{backslash}{bar}{comma}{colon}{dollar}{brace}",
             "\"'<>\\|,:${"),
        ]
        for escaped, shown in cases:
            with self.subTest(name=escaped):
                self.assertEqual(plain_unescape(escaped), shown)
                self.assertEqual(lengths.unescape(escaped), shown)
                self.assertEqual(reference(escaped.encode()), shown.encode())
        pieces = ["{", "}", "~", "$", "slash", "x", "brace"]
        names = [""]
        for _ in range(5):
            names = [name + piece for name in names for piece in pieces]
            for name in names:
                want = plain_unescape(name)
                self.assertEqual(lengths.unescape(name), want, name)
                self.assertEqual(reference(name.encode()), want.encode(), name)
        # Long runs of braces: the recursive way overflows Python's stack at a thousand and
        # takes minutes at a few million; the ctest timeout stands for the bound.
        for name, shown in [("{" * 1000, "{" * 1000),
                            ("{" * (4 << 20) + "{slash}", "{" * (4 << 20) + "/"),
                            ("{a" * (2 << 20), "{a" * (2 << 20))]:
            self.assertTrue(lengths.unescape(name) == shown)
            self.assertTrue(reference(name.encode()) == shown.encode())

    def test_where_the_lengths_file_may_go(self):
        # The decision behind both the command line and the editor's "Lengths file..."
        # dialog: write, ask before losing a file, or refuse.
        folder = tempfile.mkdtemp(prefix="netspan-target-")
        self.addCleanup(shutil.rmtree, folder)

        def put(name, content):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        board = put("v.kicad_pcb", b"(kicad_pcb (version 20211014))\n")
        os.symlink(board, os.path.join(folder, "link.lengths"))
        os.link(board, os.path.join(folder, "hard.lengths"))
        os.mkdir(os.path.join(folder, "sub"))
        W, A, R = lengths.WRITE, lengths.ASK, lengths.REFUSE
        cases = [  # (name, content or None for none written here, verdict)
            ("new.lengths", None, W),
            ("v.lengths", b"GND 912.142\nVCC 268.818\r\n+5V 1e2\nN$15 .5\n", W),
            ("empty.lengths", b"", W),
            ("named.txt", "A\u00a0B 1.000\n".encode(), W),
            ("notes.txt", b"Meeting 12 notes: route the clock first\n", A),
            ("half.lengths", b"GND 912.142\nVCC\n", A),
            ("unit.lengths", b"GND 12.5mm\n", A),
            ("picture.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", A),
            ("blanks.lengths", b"  \n", A),
            ("v.kicad_pcb", None, R),
            ("link.lengths", None, R),
            ("hard.lengths", None, R),
            ("sub/../v.kicad_pcb", None, R),
            ("v.kicad_pro", None, R),
            ("v.kicad_prl", None, R),
            ("v.kicad_sch", None, R),
            ("v.kicad_dru", None, R),
            ("R.kicad_mod", None, R),
            ("legacy.sch", None, R),
            ("eagle.BRD", None, R),
            ("sym-lib-table", None, R),
            ("sub", None, R),
            ("pcb.lengths", b"\xef\xbb\xbf\n  (kicad_pcb (version 20221018)\n", R),
            ("sch.lengths", b"(kicad_sch (version 20211123)\n", R),
            ("fp.lengths", b'(footprint "R" (version 20211014)\n', R),
            ("old.lengths", b"EESchema Schematic File Version 4\n", R),
            ("pro.lengths", b'{\n  "board": {},\n  "meta": {"filename": "v.kicad_pro"}\n}\n', R),
            ("rules.lengths", b"(version 1)\n(rule x (constraint clearance (min 1mm)))\n", R),
            ("brd.lengths", b'<?xml version="1.0"?>\n<eagle version="9.6"></eagle>\n', R),
            ("big-pro.lengths", b'{\n  "board": {"x": "' + b"y" * 100000 + b'"}\n}\n', R),
        ]
        for name, content, verdict in cases:
            with self.subTest(name=name):
                path = os.path.join(folder, name) if content is None else put(name, content)
                got, reason = lengths.target_verdict(board, path)
                self.assertEqual(got, verdict, reason)
                self.assertEqual(bool(reason), verdict != W)
                # Every write checks with less reading, to the same end.
                if verdict == R:
                    with self.assertRaises(lengths.RefusedTarget):
                        lengths.check_target(board, path)
                else:
                    lengths.check_target(board, path)
        # A board not saved yet has no file to be.
        self.assertEqual(lengths.target_verdict("", os.path.join(folder, "x.lengths"))[0], W)
        # What is no regular file is never replaced, nor opened to tell what it holds.
        for what, path in special_files(folder):
            with self.subTest(special=what), Deadline(10):
                got, reason = lengths.target_verdict(board, path)
                self.assertEqual(got, R, reason)
                self.assertIn("not a regular file", reason)
                with self.assertRaises(lengths.RefusedTarget):
                    lengths.check_target(board, path)

    def test_status_message_shortens_the_path_in_its_middle(self):
        try:
            from netspan_lengths import plugin
        except ImportError as error:
            self.skipTest("no wx for the plugin's editor side: %s" % error)
        prefix = "netspan: lengths written to "
        path = "/home/designer/projects/2024/video-board/rev-b/video.lengths"
        for room in (200, len(prefix + path), 60, 45, 30, 5):
            with self.subTest(room=room):
                text = plugin.shorten_middle(prefix, path, lambda t: len(t) <= room)
                self.assertTrue(text.startswith(prefix))
                self.assertTrue(text.endswith("video.lengths"), text)
                if len(prefix + path) <= room:
                    self.assertEqual(text, prefix + path)
                elif len(prefix) + len("/h\u2026/video.lengths") <= room:
                    self.assertEqual(len(text), room, text)
                    shown = text[len(prefix):]
                    head, _, tail = shown.partition("\u2026")
                    self.assertTrue(path.startswith(head) and path.endswith(tail), text)
                    self.assertLessEqual(abs(len(head) - len(tail[:-len("/video.lengths")])), 1)
                else:
                    self.assertEqual(text, prefix + "video.lengths")

    def test_arcs_from_three_points(self):
        r = 1000000
        s = round(r / math.sqrt(2))
        cases = [  # (start, mid, end, nanometres or None for "straight through mid")
            ((r, 0), (s, s), (0, r), math.pi * r / 2),
            ((r, 0), (0, r), (-r, 0), math.pi * r),
            ((r, 0), (-s, s), (0, -r), 1.5 * math.pi * r),
            ((r, 0), (-r, 0), (r, 0), 2 * math.pi * r),
            ((0, 0), (5, 5), (10, 10), None),
        ]
        for start, mid, end, expected in cases:
            with self.subTest(start=start, mid=mid, end=end):
                got = lengths.arc_length(*start, *mid, *end)
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertAlmostEqual(got, expected, delta=1.0)

    def test_the_rule_of_each_kicad_release(self):
        cases = [("6.0.11+dfsg-1", lengths.KICAD6), ("7.0.10", lengths.KICAD6),
                 ("8.0.4", lengths.KICAD8), ("9.0.8", lengths.KICAD9),
                 ("10.0.0", lengths.KICAD10), ("10.0.0-rc1", lengths.KICAD10),
                 ("11.0.1", lengths.KICAD10), ("(unknown)", lengths.KICAD10)]
        for version, rule in cases:
            with self.subTest(version=version):
                self.assertEqual(lengths.rule_for_version(version), rule)

    # A six-layer stackup of all-different thicknesses, as KiCad writes it; the distances
    # are what KiCad 6's and 9's DRC add for a via between two of its layers.
    STACKUP6 = """(kicad_pcb (version 20211014) (generator pcbnew)
  (general (thickness 1.6))
  (setup
    (stackup
      (layer "F.SilkS" (type "Top Silk Screen"))
      (layer "F.Mask" (type "Top Solder Mask") (thickness 0.01))
      (layer "F.Cu" (type "copper") (thickness 0.031))
      (layer "dielectric 1" (type "prepreg") (thickness 0.101) (material "FR4") (epsilon_r 4.5) (loss_tangent 0.02))
      (layer "In1.Cu" (type "copper") (thickness 0.0172))
      (layer "dielectric 2" (type "core") (thickness 0.203) (material "FR4") addsublayer (thickness 0.0507 locked) (material "FR4"))
      (layer "In2.Cu" (type "copper") (thickness 0.0154))
      (layer "dielectric 3" (type "prepreg") (thickness 0.307))
      (layer "In3.Cu" (type "copper") (thickness 0.0136))
      (layer "dielectric 4" (type "core") (thickness 0.409))
      (layer "In4.Cu" (type "copper") (thickness 0.018001))
      (layer "dielectric 5" (type "prepreg") (thickness 0.113))
      (layer "B.Cu" (type "copper") (thickness 0.033))
      (layer "B.Mask" (type "Bottom Solder Mask") (thickness 0.01))
      (copper_finish "None")
      (dielectric_constraints no)
    )
    (pad_to_mask_clearance 0)
  )
  (net 0 "")
)
"""

    def test_via_heights_from_the_stackup(self):
        folder = tempfile.mkdtemp(prefix="netspan-stackup-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "stackup6.kicad_pcb")
        with open(path, "w") as f:
            f.write(self.STACKUP6)
        layer = {name: getattr(pcbnew, name.replace(".", "_")) for name in
                 ["F.Cu", "In1.Cu", "In2.Cu", "In3.Cu", "In4.Cu", "B.Cu"]}
        setup = lengths.file_setup(path, chunk=64)          # read in many small pieces
        stackup = [child for child in setup if child[0] == "stackup"][0]
        # An ordinary stackup: KiCad 6's walk by layer order and KiCad 9's by layer agree.
        walks = [lengths.Stackup.from_sexpr(stackup, walk)
                 for walk in (lengths.Stackup.BY_ORDER, lengths.Stackup.BY_LAYER)]
        cases = [("F.Cu", "B.Cu", 1279901), ("F.Cu", "In1.Cu", 125100),
                 ("F.Cu", "In2.Cu", 395100), ("In1.Cu", "In3.Cu", 591500),
                 ("In2.Cu", "In3.Cu", 321500), ("In1.Cu", "B.Cu", 1154801),
                 ("In3.Cu", "B.Cu", 563301), ("In4.Cu", "B.Cu", 138500),
                 ("F.Cu", "In4.Cu", 1141400), ("In1.Cu", "In4.Cu", 1016300),
                 ("B.Cu", "F.Cu", 1279901), ("In2.Cu", "In2.Cu", 0)]
        for stackup in walks:
            for a, b, nanometres in cases:
                with self.subTest(walk=stackup.walk, via=(a, b)):
                    self.assertEqual(stackup.distance(layer[a], layer[b]), nanometres)
            self.assertEqual(stackup.distance(layer["F.Cu"], 99), 0, "a layer it lacks")
        self.assertEqual(lengths.Stackup([]).distance(pcbnew.F_Cu, pcbnew.B_Cu), 0, "no stackup")
        self.assertIsNone(lengths.file_setup(os.path.join(folder, "none.kicad_pcb")))

    def test_thickness_known_when_the_setup_closes(self):
        # What the file has said of the thickness by the end of its (setup), read as KiCad's
        # parser goes: sections in their order, quoted text no section.
        head = '(kicad_pcb (version 20211014) (generator pcbnew)\n'
        general = '  (general (thickness 1.0))\n'
        setup = '  (setup (stackup (layer "F.Cu" (thickness 0.035))) (pad_to_mask_clearance 0))\n'
        title = '  (title_block (comment 1 "(setup (general (thickness 2))"))\n'
        cases = [  # (what, text, setup found, thickness nm)
            ("general, then setup", head + general + setup, True, 1000000),
            ("setup, then general", head + setup + general, True, None),
            ("no setup", head + general + '  (net 0 "")\n)\n', False, 1000000),
            ("neither", head + '  (net 0 "")\n)\n', False, None),
            ("quoted sections", head + title + setup + general, True, None),
            ("a thickness twice", head + general + '  (general (thickness 0.8))\n' + setup,
             True, 800000),
            ("a file that ends inside its setup", head + general + '  (setup (stackup', False,
             1000000),
        ]
        folder = tempfile.mkdtemp(prefix="netspan-head-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "head.kicad_pcb")
        for what, text, found, thickness in cases:
            with open(path, "w") as f:
                f.write(text)
            for chunk in (5, 1 << 16):
                with self.subTest(what, chunk=chunk):
                    setup_list, known = lengths.file_head(path, chunk)
                    self.assertEqual(bool(setup_list), found)
                    self.assertEqual(known, thickness)
                    if found:
                        self.assertEqual(setup_list[1][0], "stackup")

    def test_kicads_default_stackup(self):
        # KiCad 9 for a file without one: 35 um copper, 10 um masks, dielectrics even.
        cases = [  # (copper layers, thickness, masks, {(a, b): nanometres})
            (2, 1600000, 2, {(0, 1): 1545000}),
            (4, 1600000, 2, {(0, 1): 515000, (0, 2): 1030000, (0, 3): 1545000}),
            (4, 1000000, 2, {(0, 1): 315000, (0, 2): 630000, (0, 3): 945000}),
            (6, 1600000, 2, {(0, 1): 309000, (0, 2): 618000, (2, 3): 309000,
                             (1, 3): 618000, (0, 4): 1236000, (0, 5): 1545000}),
        ]
        for count, thickness, masks, distances in cases:
            copper = ([pcbnew.F_Cu] + [getattr(pcbnew, "In%d_Cu" % k) for k in range(1, count - 1)]
                      + [pcbnew.B_Cu])
            stackup = lengths.Stackup.default(copper, thickness, masks)
            for (a, b), nanometres in distances.items():
                with self.subTest(layers=count, thickness=thickness, via=(a, b)):
                    self.assertEqual(stackup.distance(copper[a], copper[b]), nanometres)

    def test_path_store_remembers_per_board(self):
        folder = tempfile.mkdtemp(prefix="netspan-store-")
        self.addCleanup(shutil.rmtree, folder)
        store = lengths.PathStore(folder)
        self.assertEqual(store.path_for("/b/one.kicad_pcb"), "/b/one.lengths")
        store.remember("/b/one.kicad_pcb", "/tmp/watched.lengths")
        self.assertEqual(lengths.PathStore(folder).path_for("/b/one.kicad_pcb"),
                         "/tmp/watched.lengths")
        self.assertEqual(store.path_for("/b/two.kicad_pcb"), "/b/two.lengths")
        with open(store.file, "w") as f:
            f.write("{damaged")
        self.assertEqual(store.path_for("/b/one.kicad_pcb"), "/b/one.lengths")


def run_in_kicad10(group):
    """The group run by KiCad 10's python3 in its root, on copies of what it needs."""
    sys.path.insert(0, HERE)
    import kicad10
    why = kicad10.missing()
    if why:
        print("SKIPPED: " + why)
        return SKIP
    with kicad10.scratch() as (outside, within):
        shutil.copytree(os.path.join(PLUGIN_PARENT, "netspan_lengths"),
                        os.path.join(outside, "kicad", "netspan_lengths"))
        os.makedirs(os.path.join(outside, "tests"))
        for name in ("plugin_test.py", "drc_lengths.py"):
            shutil.copy(os.path.join(HERE, name), os.path.join(outside, "tests", name))
        env = {"NETSPAN_IN_KICAD10": "1", "NETSPAN_PLUGIN_PARENT": within + "/kicad",
               "NETSPAN_KICAD_DEMOS": "/usr/share/kicad/demos",
               "NETSPAN_DRC_LENGTHS": within + "/tests/drc_lengths.py",
               "NETSPAN_KICAD_LENGTHS": within + "/tools/kicad-lengths"}
        if os.access(REFERENCE, os.X_OK):
            os.makedirs(os.path.join(outside, "tools"))
            shutil.copy(REFERENCE, os.path.join(outside, "tools", "kicad-lengths"))
        if os.access(RECORDS, os.X_OK):
            # netspan's helper, built here, with the one library of this system that
            # Debian 13 has in another version.
            os.makedirs(os.path.join(outside, "bin"))
            shutil.copy(RECORDS, os.path.join(outside, "bin", "netspan_records"))
            linked = subprocess.run(["ldd", RECORDS], stdout=subprocess.PIPE).stdout.decode()
            for line in linked.splitlines():
                parts = line.split()
                if len(parts) >= 3 and parts[0].startswith("libre2.") and parts[2].startswith("/"):
                    shutil.copy(parts[2], os.path.join(outside, "bin", parts[0]))
            env["NETSPAN_RECORDS"] = within + "/bin/netspan_records"
            env["LD_LIBRARY_PATH"] = within + "/bin"
        command = ["env"] + ["%s=%s" % item for item in sorted(env.items())] + [
            "python3", within + "/tests/plugin_test.py", "--kicad10", group]
        return kicad10.run(command).returncode


def main(argv):
    kicad9 = len(argv) == 3 and argv[1] == "--kicad9"
    kicad10 = len(argv) == 3 and argv[1] == "--kicad10"
    if kicad9 or kicad10:
        del argv[1]
    if len(argv) != 2 or argv[1] not in globals():
        sys.stderr.write(__doc__)
        return 2
    if kicad9 and os.environ.get("NETSPAN_IN_KICAD9") != "1":
        if not os.access(KICAD9_RUN, os.X_OK):
            print("SKIPPED: no KiCad 9 (%s; make deps unpacks it)" % KICAD9_RUN)
            return SKIP
        os.environ["NETSPAN_IN_KICAD9"] = "1"
        os.execv(KICAD9_RUN, [KICAD9_RUN, sys.executable, os.path.abspath(__file__), "--kicad9",
                              argv[1]])
    if kicad10 and os.environ.get("NETSPAN_IN_KICAD10") != "1":
        return run_in_kicad10(argv[1])
    if pcbnew is None:
        print("SKIPPED: KiCad's pcbnew module is not importable here (%s)" % IMPORT_ERROR)
        return SKIP
    if kicad10 and not pcbnew.Version().startswith("10."):
        print("KiCad 10's root gave pcbnew %s" % pcbnew.Version())
        return 1
    if kicad9 and not pcbnew.Version().startswith("9."):
        print("KiCad 9's run script gave pcbnew %s" % pcbnew.Version())
        return 1
    print("KiCad %s, rule %s" % (pcbnew.Version(), lengths.running_rule()))
    group = globals()[argv[1]]
    why = group.missing()
    if why:
        print("SKIPPED: " + why)
        return SKIP
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(group)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
