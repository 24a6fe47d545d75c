"""The lengths file of a pcbnew board: what netspan reads, computed from the board in memory.

No wx here: `python3 -m netspan_lengths`, scripts and the tests use this module without a
display. The rules are those of netspan's own KiCad board reader, so that netspan shows the
same values whether it reads the saved board or this file:

- straight segments and arcs on copper layers count; vias, zones, pads and graphics do not;
- net 0 (the unnamed net) is left out; a net without tracks is 0.000;
- lengths are summed exactly where they can be (whole nanometres) and rounded half-up once,
  at the micrometre;
- names as the editor shows them (KiCad's `{slash}`-style escapes undone), with every blank
  replaced by a no-break space so that the name stays one token of the file;
- order: the board's net list, by net code.
"""

import gc
import json
import math
import os
import tempfile
import time

import pcbnew

# What netspan's reader separates tokens by (the C locale's isspace).
BLANKS = " \t\n\v\f\r"
# Looks like a blank, so the name reads as KiCad shows it, but is none to netspan's reader:
# in UTF-8 it is the two bytes C2 A0, neither of them one of BLANKS.
NO_BREAK_SPACE = "\u00a0"
_TOKEN_SAFE = str.maketrans({c: NO_BREAK_SPACE for c in BLANKS})

# KiCad's named escapes inside braces (string_utils, UnescapeString).
_ESCAPES = {
    "dblquote": '"', "quote": "'", "lt": "<", "gt": ">", "backslash": "\\",
    "slash": "/", "bar": "|", "comma": ",", "colon": ":", "space": " ",
    "dollar": "$", "tab": "\t", "return": "\n", "brace": "{",
}
# A brace right after one of these opens markup (overbar, superscript, subscript, variable),
# which the editor keeps as written.
_MARKUP = "~^_$"


def unescape(name):
    """The name as the editor shows it: `A{slash}B` is `A/B`; `~{RESET}` stays markup."""
    if "{" not in name:
        return name
    out = []
    i, n = 0, len(name)
    while i < n:
        ch = name[i]
        if ch != "{":
            out.append(ch)
            i += 1
            continue
        depth, j = 1, i + 1
        while j < n:
            if name[j] == "{":
                depth += 1
            elif name[j] == "}":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        inner = name[i + 1:j]
        if j >= n:                      # never closed: the brace is a brace
            out.append("{" + unescape(inner))
        elif i > 0 and name[i - 1] in _MARKUP:
            out.append("{" + unescape(inner) + "}")
        elif inner in _ESCAPES:
            out.append(_ESCAPES[inner])
        else:
            out.append("{" + unescape(inner) + "}")
        i = j + 1
    return "".join(out)


def token_name(name):
    """The shown name, made one token of the lengths file."""
    return unescape(name).translate(_TOKEN_SAFE)


def arc_length(sx, sy, mx, my, ex, ey):
    """Length in nanometres of the arc from start through mid to end (whole-nanometre points).

    The angle at the mid point subtends the chord; the arc's central angle is twice its
    supplement, delta, and the length is chord * delta / sin(delta). Cross and dot products
    stay exact integers, so only atan2 and the square roots round. The same arithmetic as
    tools/kicad-lengths, so both round a total the same way at a half micrometre.
    """
    ax, ay = sx - mx, sy - my
    bx, by = ex - mx, ey - my
    if sx == ex and sy == ey:
        # A closed arc: the circle whose diameter runs from start to mid.
        return math.pi * math.hypot(ax, ay)
    cross = ax * by - ay * bx
    if cross == 0:
        # Three points on a line: no circle, the track runs straight through mid.
        return None
    dot = ax * bx + ay * by
    chord = math.hypot(ex - sx, ey - sy)
    delta = math.atan2(abs(cross), -dot)
    return chord * delta * math.hypot(cross, dot) / abs(cross)


def _sum_tracks(tracks, exact, inexact, copper):
    trace_t, arc_t = pcbnew.PCB_TRACE_T, pcbnew.PCB_ARC_T
    is_copper = pcbnew.IsCopperLayer
    isqrt, sqrt = math.isqrt, math.sqrt
    for track in tracks:
        kind = track.Type()
        if kind != trace_t and kind != arc_t:
            continue                    # a via
        code = track.GetNetCode()
        if code <= 0:
            continue
        layer = track.GetLayer()
        on_copper = copper.get(layer)
        if on_copper is None:
            on_copper = copper[layer] = bool(is_copper(layer))
        if not on_copper:
            continue
        start, end = track.GetStart(), track.GetEnd()
        if kind == arc_t:
            mid = track.GetMid()
            length = arc_length(start.x, start.y, mid.x, mid.y, end.x, end.y)
            if length is not None:
                inexact.setdefault(code, []).append(length)
                continue
            straights = ((start, mid), (mid, end))
        else:
            straights = ((start, end),)
        for a, b in straights:
            dx, dy = b.x - a.x, b.y - a.y
            if dx == 0 or dy == 0:
                exact[code] = exact.get(code, 0) + abs(dx) + abs(dy)
                continue
            square = dx * dx + dy * dy
            root = isqrt(square)
            if root * root == square:
                exact[code] = exact.get(code, 0) + root
            else:
                inexact.setdefault(code, []).append(sqrt(square))


def net_lengths(board):
    """[(shown name, micrometres)] for every named net of the board, in net code order."""
    exact = {}     # net code -> whole nanometres (axis-aligned and integer-length segments)
    inexact = {}   # net code -> [nanometres] whose sum is taken once, exactly rounded
    copper = {}    # layer -> is copper; a board has a few dozen layers, tracks by the thousand
    # Tracks() hands out one proxy at a time; KiCad 6's GetTracks() makes a list of them all
    # first, and the garbage collector walks that list again and again as it grows (a third
    # of the time on 400,000 tracks). The loop makes no reference cycles to collect.
    tracks = board.Tracks() if hasattr(board, "Tracks") else board.GetTracks()
    collecting = gc.isenabled()
    gc.disable()
    try:
        _sum_tracks(tracks, exact, inexact, copper)
    finally:
        if collecting:
            gc.enable()
    result = []
    for code, net in board.GetNetsByNetcode().items():
        if code <= 0:
            continue
        nanometres = exact.get(code, 0)
        parts = inexact.get(code)
        if parts:
            nanometres += math.floor(math.fsum(parts))
        # Half-up at the micrometre: the fraction below a whole nanometre cannot carry a
        # total across a half micrometre, which is itself a whole number of nanometres.
        result.append((token_name(net.GetNetname()), (nanometres + 500) // 1000))
    return result


def lengths_text(board):
    """The lengths file of the board: "NAME LENGTH\\n" per net, millimetres, three decimals."""
    return "".join("%s %d.%03d\n" % (name, um // 1000, um % 1000)
                   for name, um in net_lengths(board))


def default_path(board_file):
    """`<board name>.lengths` beside the board."""
    return os.path.splitext(board_file)[0] + ".lengths"


def _umask():
    # Reading the umask without setting it (Linux 4.7+); os.umask's set-and-restore is the
    # fallback, harmless in the editor's single GUI thread.
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_atomic(path, text):
    """Replaces the file at once: a reader sees the old file or the new one, never a part.

    The temporary file sits in the same folder, so the rename stays within one file system.
    Raises OSError (e.g. PermissionError) when the folder cannot take the file.
    """
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".",
                                     suffix=".tmp")
    try:
        # mkstemp makes the file private; a lengths file is an ordinary one.
        os.fchmod(fd, 0o644 & ~_umask())
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as out:
            fd = None
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        if fd is not None:
            os.close(fd)
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def write_lengths(board, path):
    """Writes the board's lengths file to path; returns the text written."""
    text = lengths_text(board)
    write_atomic(path, text)
    return text


class PathStore:
    """The lengths file chosen for each board, kept in one small JSON file.

    In the editor it is `netspan-lengths.json` in KiCad's user settings folder (e.g.
    ~/.config/kicad/6.0), which every KiCad version gives plugins. Keys are absolute board
    paths; a board without an entry writes beside itself.
    """

    FILE_NAME = "netspan-lengths.json"

    def __init__(self, folder=None):
        if folder is None:
            folder = settings_folder()
        self.file = os.path.join(folder, self.FILE_NAME)

    def _load(self):
        try:
            with open(self.file, encoding="utf-8") as f:
                data = json.load(f)
            return data if isinstance(data, dict) else {}
        except (OSError, ValueError):
            return {}

    def path_for(self, board_file):
        chosen = self._load().get(os.path.abspath(board_file))
        return chosen if isinstance(chosen, str) and chosen else default_path(board_file)

    def remember(self, board_file, lengths_file):
        data = self._load()
        data[os.path.abspath(board_file)] = os.path.abspath(lengths_file)
        os.makedirs(os.path.dirname(self.file), exist_ok=True)
        write_atomic(self.file, json.dumps(data, indent=1, sort_keys=True) + "\n")


def settings_folder():
    """KiCad's user settings folder of the running version."""
    try:
        folder = pcbnew.SETTINGS_MANAGER.GetUserSettingsPath()
        if folder:
            return folder
    except AttributeError:
        pass
    base = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "kicad")


# The follow mode's share of the editor's time: the pause after a tick is at least this many
# times the tick's own time, so ticks take at most 1 / (1 + PAUSE_FACTOR) of the editor's
# time (20: 4.8 %, under the 5 % bound whatever the board's size).
PAUSE_FACTOR = 20
# Small boards are checked no more often than this (netspan polls its file every 0.333 s).
MIN_PAUSE_MS = 500


class Follower:
    """The follow mode without its timer: one tick computes the lengths and writes the file
    only when its text differs from the last write (or the file has gone), so netspan never
    sees a change that is not one.
    """

    def __init__(self, board, path, clock=time.perf_counter):
        self.board = board
        self.path = path
        self.clock = clock
        self.last_text = None
        self.last_cost = 0.0      # seconds the last tick took
        self.ticks = 0
        self.writes = 0
        self.busy = 0.0           # seconds spent in ticks, all together

    def wrote(self, path, text):
        """The file was written outside a tick ("Write lengths now", a new path chosen): the
        follow mode goes on with that file and that text."""
        self.path = path
        self.last_text = text

    def tick(self):
        """Returns True when it wrote. Raises OSError when the file cannot be written."""
        started = self.clock()
        try:
            text = lengths_text(self.board)
            if text == self.last_text and os.path.exists(self.path):
                return False
            write_atomic(self.path, text)
            self.last_text = text
            self.writes += 1
            return True
        finally:
            self.last_cost = self.clock() - started
            self.busy += self.last_cost
            self.ticks += 1

    def pause_ms(self):
        """How long to wait before the next tick."""
        return max(MIN_PAUSE_MS, int(math.ceil(self.last_cost * PAUSE_FACTOR * 1000.0)))
