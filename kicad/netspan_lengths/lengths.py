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

import errno
import gc
import json
import math
import os
import re
import stat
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
# A word in braces is an escape unless markup (overbar, superscript, subscript, variable:
# ~{...}, ^{...}, _{...}, ${...}) opens with that brace. Words hold no braces, so the first
# closing brace ends one, and an escape is undone the same inside markup or other braces:
# one pass, linear whatever the nesting, where matching braces recursively is quadratic in
# a run of '{' and as deep as it.
_BRACE_ESCAPE = re.compile(r"(?<![~^_$])\{(%s)\}" % "|".join(_ESCAPES))


def unescape(name):
    """The name as the editor shows it: `A{slash}B` is `A/B`; `~{RESET}` stays markup."""
    if "{" not in name:
        return name
    return _BRACE_ESCAPE.sub(lambda m: _ESCAPES[m.group(1)], name)


def net_name(net):
    """The net's name as KiCad holds it; None where KiCad's Python cannot hand it out.

    KiCad gives names to Python as UTF-8, decoded strictly, but its own decoding keeps byte
    sequences that Python's refuses (KiCad 6 keeps an encoded surrogate such as ED A0 80), so
    GetNetname() raises UnicodeDecodeError for them. The error carries the bytes: kept as
    surrogate escapes, they reach the file as they stand in the saved board, where netspan
    reads them.
    """
    try:
        return net.GetNetname()
    except UnicodeDecodeError as error:
        if isinstance(error.object, (bytes, bytearray)):
            return bytes(error.object).decode("utf-8", "surrogateescape")
        return None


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
        name = net_name(net)
        if name is None:
            continue                    # left_out() says so
        result.append((token_name(name), (nanometres + 500) // 1000))
    return result


def lengths_text(board):
    """The lengths file of the board: "NAME LENGTH\\n" per net, millimetres, three decimals."""
    return "".join("%s %d.%03d\n" % (name, um // 1000, um % 1000)
                   for name, um in net_lengths(board))


# A net's name in a saved board, in the net table (KiCad 6 to 9) or inline (KiCad 10).
_NET_NAME = re.compile(rb'\(net[ \t\r\n]+(?:[0-9]+[ \t\r\n]+)?"((?:[^"\\\n]|\\[^\n])*)"')
_STRING_ESCAPE = re.compile(rb'\\(x[0-9A-Fa-f]{1,2}|[0-7]{1,3}|.)', re.S)
_SIMPLE_ESCAPES = {b'"': b'"', b'\\': b'\\', b'a': b'\x07', b'b': b'\x08', b'f': b'\x0c',
                   b'n': b'\n', b'r': b'\r', b't': b'\t', b'v': b'\x0b', b'x': b'x'}


def _string_value(raw):
    # The quoted string's value, its backslash escapes undone as KiCad's lexer does.
    def one(m):
        seq = m.group(1)
        if seq[:1] == b"x" and len(seq) > 1:
            return bytes([int(seq[1:], 16)])
        if seq[:1] in b"01234567":
            return bytes([int(seq, 8) & 0xff])
        return _SIMPLE_ESCAPES.get(seq, b"\\" + seq)
    return _STRING_ESCAPE.sub(one, raw) if b"\\" in raw else raw


def _dropped_names(board_file, written):
    """Names of the saved board that KiCad did not keep: bytes that are not UTF-8 (KiCad 6
    turns such a name into "", so its tracks belong to no net). netspan, reading the board
    file, shows them; nothing in the editor's memory names them any more."""
    try:
        with open(board_file, "rb") as f:
            data = f.read()
    except OSError:
        return []
    dropped = []
    for match in _NET_NAME.finditer(data):
        raw = _string_value(match.group(1))
        try:
            raw.decode("utf-8")
            continue
        except UnicodeDecodeError:
            pass
        shown = token_name(raw.decode("utf-8", "surrogateescape"))
        if shown not in written and shown not in dropped:
            dropped.append(shown)
    return dropped


def _printable(name):
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def left_out(board, text):
    """What the lengths file text lacks of the board, a line each (none: []): nets whose
    names KiCad's Python cannot hand out, and names of the saved board file that KiCad did
    not keep, which netspan reading the board file would show."""
    lines = []
    for code, net in board.GetNetsByNetcode().items():
        if code > 0 and net_name(net) is None:
            lines.append("net %d: KiCad's Python cannot give its name" % code)
    board_file = board.GetFileName()
    if board_file:
        written = {line.rpartition(" ")[0] for line in text.split("\n")}
        for name in _dropped_names(board_file, written):
            lines.append("%s: not valid UTF-8, so KiCad does not keep the name (its tracks "
                         "belong to no net in KiCad)" % _printable(name))
    return lines


def default_path(board_file):
    """`<board name>.lengths` beside the board."""
    return os.path.splitext(board_file)[0] + ".lengths"


# ---- where the lengths file may go ----

# What writing the lengths file to a path does (target_verdict).
WRITE, ASK, REFUSE = "write", "ask", "refuse"

# KiCad's own files by name: every .kicad_* file (board, project, local settings, schematic,
# rules, libraries, drawing sheet), the formats before KiCad 6 (.pro, .sch, .lib, .dcm,
# .mod, .brd, the last EAGLE's board too) and the library tables.
_KICAD_SUFFIXES = (".pro", ".sch", ".lib", ".dcm", ".mod", ".brd")
_KICAD_NAMES = ("fp-lib-table", "sym-lib-table", "design-block-lib-table")
# ... and by their first bytes, whatever they are called.
_KICAD_STARTS = (b"(kicad_", b"(footprint", b"(module", b"(fp_lib_table", b"(sym_lib_table",
                 b"(design_block_lib_table", b"(export", b"EESchema", b"PCBNEW")
_NUMBER = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")
# How much of an existing file is looked at to tell what it is: all of any lengths file
# short of a million nets, and the start of it before every write.
_LOOK_BYTES = 32 << 20
_HEAD_BYTES = 64 << 10


class RefusedTarget(OSError):
    """The lengths file would replace the board or another of KiCad's files."""

    def __init__(self, reason, path):
        super().__init__(errno.EEXIST, "netspan will not write over it: " + reason, path)
        self.reason = reason


def _same_file(a, b):
    try:
        sa, sb = os.stat(a), os.stat(b)
        return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def _kicad_content(head):
    """What a file that starts with head is, when it is one of KiCad's (or a board), else None."""
    start = head[3:] if head.startswith(b"\xef\xbb\xbf") else head
    start = start.lstrip()
    if start.startswith(_KICAD_STARTS):
        return "a KiCad file"
    if start.startswith(b"(version") and b"(rule" in start:
        return "KiCad design rules"
    if start.startswith(b"<") and re.search(rb"<eagle[\s>]", start):
        return "an EAGLE file"
    if start.startswith(b"update=") and b"[" in start:
        return "a KiCad project"
    if start.startswith(b"{"):
        try:
            data = json.loads(start.decode("utf-8"))
        except ValueError:
            return None
        if isinstance(data, dict) and ("board" in data or "meta" in data
                                       or "schematic" in data):
            return "a KiCad project"
    return None


def _reads_as_lengths(content):
    # Every token pairs up as name and length, as netspan reads a lengths file whole.
    tokens = content.split()
    return (bool(tokens) and len(tokens) % 2 == 0
            and all(_NUMBER.match(t) for t in tokens[1::2]))


def _read_start(path, size):
    """The first size bytes of the file at path; None when there is none. Raises OSError
    when it is there but cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read(size)
    except FileNotFoundError:
        return None


def _refusal(board_file, path, start):
    """Why the lengths file must not go to path ("" when it may), start being the file's
    first bytes (None for no file)."""
    if board_file and _same_file(path, board_file):
        return "it is the board itself"
    name = os.path.basename(path)
    suffix = os.path.splitext(name)[1].lower()
    if suffix.startswith(".kicad_") or name in _KICAD_NAMES:
        return "it has the name of a KiCad file (%s)" % (suffix or name)
    if suffix in _KICAD_SUFFIXES:
        return "it has the name of a board, schematic or library file (%s)" % suffix
    if os.path.isdir(path):
        return "it is a folder"
    what = _kicad_content(start) if start else None
    return "it is %s" % what if what else ""


def target_verdict(board_file, path):
    """(verdict, reason) for writing the board's lengths file to path: WRITE for a new file,
    an empty one or a lengths file; ASK for another existing file, which the write would
    replace; REFUSE for the board itself, under any name or link, any of KiCad's own files,
    by name or by content, and a folder. The reason says why, for all but WRITE."""
    try:
        content = None if os.path.isdir(path) else _read_start(path, _LOOK_BYTES)
    except OSError:
        return ASK, "it cannot be read to tell what it is"
    refusal = _refusal(board_file, path, content)
    if refusal:
        return REFUSE, refusal
    if not content or _reads_as_lengths(content[:content.rfind(b"\n") + 1]
                                        if len(content) == _LOOK_BYTES else content):
        return WRITE, ""
    return ASK, "it does not read as a lengths file"


def check_target(board_file, path):
    """Raises RefusedTarget when the lengths file must not go to path (see target_verdict).
    Cheap enough for every write: the start of a file tells, but for a JSON project."""
    try:
        start = None if os.path.isdir(path) else _read_start(path, _HEAD_BYTES)
        if start and len(start) == _HEAD_BYTES and start.lstrip().startswith(b"{"):
            start = _read_start(path, _LOOK_BYTES)
    except OSError:
        start = None            # the write will say what is wrong
    refusal = _refusal(board_file, path, start)
    if refusal:
        raise RefusedTarget(refusal, path)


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


TEMPORARY_SUFFIX = ".tmp"
# A temporary file this old is no write in progress: its writer was killed.
STALE_SECONDS = 60
# mkstemp's names: the prefix, eight of its letters, the suffix.
_MKSTEMP_LETTERS = "[a-z0-9_]{8}"
_swept = {}     # folder and prefix -> when they were last swept (time.monotonic)


def remove_stale_temporaries(folder, prefix):
    """Removes what a killed writer left of write_atomic's temporary files: files of this
    user named prefix + mkstemp's letters + ".tmp", untouched for STALE_SECONDS. Once a
    minute at most per file, so the follow mode lists a large folder rarely."""
    now = time.monotonic()
    key = (folder, prefix)
    last = _swept.get(key)
    if last is not None and now - last < STALE_SECONDS:
        return
    _swept[key] = now
    pattern = re.compile(re.escape(prefix) + _MKSTEMP_LETTERS + re.escape(TEMPORARY_SUFFIX) + r"\Z")
    oldest = time.time() - STALE_SECONDS
    uid = os.getuid()
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    for entry in entries:
        if not entry.name.startswith(prefix) or not pattern.match(entry.name):
            continue
        try:
            st = entry.stat(follow_symlinks=False)
            if (stat.S_ISREG(st.st_mode) and st.st_uid == uid and st.st_mtime < oldest):
                os.unlink(entry.path)
        except OSError:
            pass


def write_atomic(path, text):
    """Replaces the file at once: a reader sees the old file or the new one, never a part.

    The temporary file sits in the same folder, so the rename stays within one file system.
    Raises OSError (e.g. PermissionError) when the folder cannot take the file.
    """
    folder = os.path.dirname(os.path.abspath(path))
    prefix = "." + os.path.basename(path) + "."
    remove_stale_temporaries(folder, prefix)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=prefix, suffix=TEMPORARY_SUFFIX)
    try:
        # mkstemp makes the file private; a lengths file is an ordinary one.
        os.fchmod(fd, 0o644 & ~_umask())
        # Surrogate escapes are bytes of a name that is not UTF-8 (see net_name).
        with os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape",
                       newline="\n") as out:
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
    """Writes the board's lengths file to path; returns the text written. Raises
    RefusedTarget, never writing, where path is the board or another of KiCad's files."""
    check_target(board.GetFileName(), path)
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
            check_target(self.board.GetFileName(), self.path)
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
