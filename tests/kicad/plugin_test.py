#!/usr/bin/python3
"""The KiCad plugin against the real pcbnew module of the installed KiCad (no display).

usage: plugin_test.py GROUP   (GROUP: one of the TestCase classes below)

Exits 77 (SKIPPED in ctest) when what the group needs is missing: pcbnew for the system
Python, the kicad-demos boards, tools/kicad-lengths or the netspan_records helper.
Paths come from the environment (tests/CMakeLists.txt sets them):
  NETSPAN_PLUGIN_PARENT  the folder holding netspan_lengths/
  NETSPAN_KICAD_LENGTHS  tools/kicad-lengths, the independent reference
  NETSPAN_RECORDS        the helper that prints what netspan's reader takes from a file
  NETSPAN_KICAD_DEMOS    Debian's kicad-demos boards (default /usr/share/kicad/demos)
"""

import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN_PARENT = os.environ.get("NETSPAN_PLUGIN_PARENT",
                               os.path.join(HERE, "..", "..", "kicad"))
REFERENCE = os.environ.get("NETSPAN_KICAD_LENGTHS",
                           os.path.join(HERE, "..", "..", "tools", "kicad-lengths"))
RECORDS = os.environ.get("NETSPAN_RECORDS", "")
DEMOS = os.environ.get("NETSPAN_KICAD_DEMOS", "/usr/share/kicad/demos")
NBSP = "\u00a0"
BLANKS_TO_NBSP = str.maketrans({c: NBSP for c in " \t\n\v\f\r"})

sys.path.insert(0, PLUGIN_PARENT)
try:
    import pcbnew
    from netspan_lengths import lengths
except ImportError as error:       # reported by main() as SKIPPED
    pcbnew = None
    IMPORT_ERROR = error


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
    """[(name, length)] of the lines as written: name up to the last blank of each line."""
    result = []
    for line in text.split("\n")[:-1]:
        name, _, length = line.rpartition(" ")
        result.append((name, float(length)))
    return result


def run_module(args, cwd=PLUGIN_PARENT, umask=None):
    return subprocess.run([sys.executable, "-m", "netspan_lengths"] + args, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="netspan-plugin-")
        self.addCleanup(shutil.rmtree, self.dir)

    def leftovers(self):
        return [f for f in os.listdir(self.dir) if f.endswith(".tmp")]


class DemoBoards(Scratch):
    """Every kicad-demos board: the plugin's text is the reference's, byte for byte;
    netspan's reader takes every line of it as one record with the same name and value;
    and netspan reading the board file itself shows the same names and values."""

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
                text = lengths.lengths_text(pcbnew.LoadBoard(board_file))
                reference = subprocess.run([REFERENCE, "--rule", "tracks", board_file], check=True,
                                           stdout=subprocess.PIPE).stdout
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


class Follow(Scratch):
    """The follow mode's tick on a board changed through the API: one write per change of
    a length or name, none when nothing changed."""

    BOARD = "pic_programmer/pic_programmer.kicad_pcb"

    @staticmethod
    def missing():
        board = os.path.join(DEMOS, Follow.BOARD)
        if not os.path.exists(board):
            return "no demo board " + board
        if not os.access(RECORDS, os.X_OK):
            return "no netspan_records helper"
        return None

    def setUp(self):
        super().setUp()
        self.board = pcbnew.LoadBoard(os.path.join(DEMOS, self.BOARD))
        self.path = os.path.join(self.dir, "pic.lengths")
        self.follower = lengths.Follower(self.board, self.path)

    def values(self):
        with open(self.path, encoding="utf-8") as f:
            return dict(file_records(f.read()))

    def assert_tick(self, writes, why):
        before = os.stat(self.path) if os.path.exists(self.path) else None
        wrote = self.follower.tick()
        self.assertEqual(wrote, writes, why)
        after = os.stat(self.path)
        if not writes:
            self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns),
                             why + ": the file must stay untouched")
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(f.read(), lengths.lengths_text(self.board), why)
        self.assertEqual(self.follower.tick(), False, why + ": a second tick without a change")

    def segment(self):
        """A straight copper segment of a named net, not axis-aligned nor of length zero."""
        for track in self.board.GetTracks():
            if (track.Type() == pcbnew.PCB_TRACE_T and track.GetNetCode() > 0
                    and track.GetStart().x != track.GetEnd().x):
                return track
        self.fail("no segment")

    def add_track(self, kind, code, points, layer=None):
        track = kind(self.board)
        track.SetStart(pcbnew.wxPoint(*points[0]))
        if kind is pcbnew.PCB_ARC:
            track.SetMid(pcbnew.wxPoint(*points[1]))
        track.SetEnd(pcbnew.wxPoint(*points[-1]))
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

        track.Move(pcbnew.wxPoint(1000000, 0))
        self.assert_tick(False, "a whole track moved keeps every length")

        end = track.GetEnd()
        track.SetEnd(pcbnew.wxPoint(end.x + 2000000, end.y))
        self.assert_tick(True, "an end dragged changes a length")
        self.assertNotEqual(self.values()[name], base)

        self.board.Remove(track)
        self.assert_tick(True, "a track deleted")
        without = self.values()[name]
        self.assertLess(without, base)

        self.add_track(pcbnew.PCB_TRACK, net, [(0, 0), (3000000, 0)])
        self.assert_tick(True, "a track added")
        self.assertAlmostEqual(self.values()[name], without + 3.0, places=3)

        # A quarter circle of radius 2 mm: pi mm, from its three points.
        r = 2000000
        self.add_track(pcbnew.PCB_ARC, net,
                       [(r, 0), (round(r / math.sqrt(2)), round(r / math.sqrt(2))), (0, r)])
        self.assert_tick(True, "an arc added")
        self.assertAlmostEqual(self.values()[name], without + 3.0 + math.pi, places=3)

        via = pcbnew.PCB_VIA(self.board)
        via.SetPosition(pcbnew.wxPoint(5000000, 5000000))
        via.SetNetCode(net)
        self.board.Add(via)
        self.assert_tick(False, "a via adds no length")
        self.add_track(pcbnew.PCB_TRACK, net, [(0, 0), (0, 7000000)], layer=pcbnew.Dwgs_User)
        self.assert_tick(False, "a track off copper adds no length")

        net_item = self.board.GetNetsByNetcode()[net]
        net_item.SetNetname("/clock out\tB")
        self.assert_tick(True, "a net renamed to hold blanks")
        shown = "/clock" + NBSP + "out" + NBSP + "B"
        self.assertIn(shown, self.values())
        self.assertNotIn(name, self.values())

        os.unlink(self.path)
        self.assert_tick(True, "a lengths file deleted by someone else comes back")
        self.assertEqual(self.follower.writes, 7)

        # The changed board saved: netspan's own board reader agrees with the file.
        saved = os.path.join(self.dir, "changed.kicad_pcb")
        self.assertTrue(pcbnew.SaveBoard(saved, self.board))
        with open(self.path, encoding="utf-8") as f:
            self.assertEqual(netspan_board(saved), f.read())

    def test_pause_keeps_the_share_under_five_percent(self):
        self.follower.tick()
        cost = self.follower.last_cost
        pause = self.follower.pause_ms() / 1000.0
        self.assertGreaterEqual(pause, lengths.MIN_PAUSE_MS / 1000.0)
        self.assertLessEqual(cost / (cost + pause), 0.05)
        for cost in (0.0, 0.02, 0.3, 2.5, 40.0):   # up to a board far beyond 20,000 nets
            self.follower.last_cost = cost
            pause = self.follower.pause_ms() / 1000.0
            self.assertLessEqual(cost / (cost + pause), 0.05, cost)

    def test_goes_on_with_a_file_written_outside_a_tick(self):
        self.follower.tick()
        other = os.path.join(self.dir, "other.lengths")
        text = lengths.write_lengths(self.board, other)
        self.follower.wrote(other, text)
        before = os.stat(other).st_mtime_ns
        self.assertFalse(self.follower.tick(), "written already: nothing to write")
        self.assertEqual(os.stat(other).st_mtime_ns, before)
        self.follower.wrote(other, "")       # the file holds something else
        self.assertTrue(self.follower.tick())

    def test_unwritable_folder_raises_os_error(self):
        self.follower.wrote(os.path.join(self.dir, "no-such-folder", "x.lengths"), None)
        with self.assertRaises(OSError):
            self.follower.tick()
        self.assertEqual(self.leftovers(), [])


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
        self.text = lengths.lengths_text(pcbnew.LoadBoard(self.board))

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


class Rules(unittest.TestCase):
    """Names and arcs, case by case, without a board."""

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


def main(argv):
    if len(argv) != 2 or argv[1] not in globals():
        sys.stderr.write(__doc__)
        return 2
    if pcbnew is None:
        print("SKIPPED: KiCad's pcbnew module is not importable here (%s)" % IMPORT_ERROR)
        return SKIP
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
