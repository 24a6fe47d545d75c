"""The lengths file of a pcbnew board: what netspan reads, computed from the board in memory.

No wx here: `python3 -m netspan_lengths`, scripts and the tests use this module without a
display. A net's length is the one the DRC of the KiCad this runs in reports for it
(pcbnew.Version()), so that the file agrees with the length rules the designer checks:

- KiCad 6 and 7: copper tracks and arcs, each truncated to whole nanometres, plus for every
  via the stackup distance between its own two layers;
- KiCad 8 and 9: copper tracks and arcs, plus for every via the stackup distance between the
  outermost layers on which its net touches it, plus the pads' pad-to-die lengths;
- KiCad 10 and later (no KiCad 10 runs here: built after its sources, as netspan's own
  rule and tools/kicad-lengths are): contiguous tracks merged into runs, a run that ends
  at a pad's position clipped inside the pad, segments rounded and arcs truncated to whole
  nanometres; a via between the layers of the tracks that end at its centre (else of what
  touches it), F.Cu and B.Cu counting their whole copper; the pads' pad-to-die lengths;
- vias add nothing when the board's settings say lengths ignore their height;
- net 0 (the unnamed net) is left out; a net without any of these is 0.000;
- millimetres with three decimals, rounded half-up once, at the micrometre;
- names as the editor shows them (KiCad's `{slash}`-style escapes undone), with every blank
  replaced by a no-break space so that the name stays one token of the file;
- order: the board's net list, by net code.

The rule "tracks" is netspan's own count of a saved board (tracks and arcs only, summed
exactly in whole nanometres), for comparing with it.
"""

import collections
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

from . import geometry10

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


# --- Which length: the DRC's of the KiCad this runs in ---------------------------------------

TRACKS = "tracks"   # copper tracks and arcs only: what netspan's board reader counts by choice
KICAD6 = "kicad6"   # the DRC of KiCad 6 and 7
KICAD8 = "kicad8"   # the DRC of KiCad 8
KICAD9 = "kicad9"   # the DRC of KiCad 9
KICAD10 = "kicad10" # KiCad 10's one length calculation (DRC, tuning, net inspector)
RULES = (KICAD6, KICAD8, KICAD9, KICAD10, TRACKS)


def rule_for_version(version):
    """The rule of the DRC of a KiCad release, from pcbnew.Version() ("6.0.11+dfsg-1", "9.0.8").

    KiCad 8 and 9 run one procedure that walks layer numbers, and 9 renumbered the layers;
    run with the KiCad's own numbers, the same code gives each its own result. KiCad 10
    replaced it by one calculation for DRC, tuning and the net inspector, which later
    releases get too, as does a version that does not say its number.
    """
    try:
        major = int(version.split(".")[0])
    except ValueError:
        return KICAD10
    if major <= 7:
        return KICAD6
    if major == 8:
        return KICAD8
    return KICAD9 if major == 9 else KICAD10


def running_rule():
    """The rule of the KiCad whose pcbnew this is."""
    return rule_for_version(pcbnew.Version())


class Stale(Exception):
    """The board changed while its lengths were being computed: the result would mix states."""


# SWIG's raw functions behind the proxy methods: a call through the proxy costs a Python frame
# and an argument tuple more, which is most of the time on 400,000 tracks. Where a KiCad lacks
# one, the proxy's own method stands in.
_SWIG = getattr(pcbnew, "_pcbnew", None)


def _raw(name, fallback):
    function = getattr(_SWIG, name, None)
    return function if function is not None else fallback


class _Access:
    """The board's accessors this module calls per item, looked up once."""

    def __init__(self):
        self.track_at = _raw("TRACKS___getitem__", pcbnew.TRACKS.__getitem__)
        self.kind = _raw("EDA_ITEM_Type", pcbnew.EDA_ITEM.Type)
        self.net = _raw("BOARD_CONNECTED_ITEM_GetNetCode", pcbnew.BOARD_CONNECTED_ITEM.GetNetCode)
        self.layer = _raw("BOARD_ITEM_GetLayer", pcbnew.BOARD_ITEM.GetLayer)
        self.length = _raw("PCB_TRACK_GetLength", pcbnew.PCB_TRACK.GetLength)
        self.start = _raw("PCB_TRACK_GetStart", pcbnew.PCB_TRACK.GetStart)
        self.end = _raw("PCB_TRACK_GetEnd", pcbnew.PCB_TRACK.GetEnd)
        self.mid = _raw("PCB_ARC_GetMid", pcbnew.PCB_ARC.GetMid)
        self.as_via = pcbnew.Cast_to_PCB_VIA
        self.top = _raw("PCB_VIA_TopLayer", pcbnew.PCB_VIA.TopLayer)
        self.bottom = _raw("PCB_VIA_BottomLayer", pcbnew.PCB_VIA.BottomLayer)
        self.die = _raw("PAD_GetPadToDieLength", pcbnew.PAD.GetPadToDieLength)
        # KiCad 8 on: a zone's fill can force a via flashed on a layer (the file's
        # zone_layer_connections), which its DRC counts as connected there.
        self.zone_override = getattr(pcbnew.PCB_VIA, "GetZoneLayerOverride", None)
        self.force_flashed = getattr(pcbnew, "ZLO_FORCE_FLASHED", None)
        self.trace_t, self.arc_t = pcbnew.PCB_TRACE_T, pcbnew.PCB_ARC_T
        self.via_t = pcbnew.PCB_VIA_T


_ACCESS = None


def _access():
    global _ACCESS
    if _ACCESS is None:
        _ACCESS = _Access()
    return _ACCESS


# --- The stackup: how far a via carries a signal between two copper layers ------------------

_SEXPR_TOKEN = re.compile(r'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()"]+')


def _sexpr_at(text, start):
    """The s-expression that opens at text[start] as nested lists of tokens (strings keep
    their quotes)."""
    stack = [[]]
    for match in _SEXPR_TOKEN.finditer(text, start):
        token = match.group()
        if token == "(":
            stack.append([])
        elif token == ")":
            done = stack.pop()
            stack[-1].append(done)
            if len(stack) == 1:
                return done
        else:
            stack[-1].append(token)
    raise ValueError("unbalanced s-expression")


def _nanometres(millimetres):
    # As KiCad's parser: the nearest whole nanometre (KiROUND).
    return int(math.floor(float(millimetres) * 1e6 + 0.5))


class Stackup:
    """A board's stackup from top to bottom as KiCad holds it: [(copper layer id or None for a
    dielectric, [thickness nm of each sublayer])], the entries in the file's order.

    distance(a, b) is what the DRC of the rule's KiCad adds for a via between copper layers a
    and b (BOARD_STACKUP::GetLayerDistance, measured against that DRC on stackups of every
    shape): half of each end's copper and everything in between (dielectrics with all their
    sublayers, other copper whole). How the ends are found differs:

    - KiCad 6 to 8 compare layer numbers, which run from top to bottom there: the walk starts
      at the first copper entry at or below a and stops at the first at or below b after it;
    - KiCad 9, which renumbered the layers (B.Cu is 2, In1.Cu 4), looks for a and b
      themselves: the first entry of a starts the walk, of b ends it. Without a there is
      nothing (0), without b the walk goes on to the bottom entry, all of it whole.

    A board without a stackup at all has none here (KiCad 6 then adds nothing per via).
    """

    COPPER = 35000      # KiCad's default stackup: 35 um copper,
    MASK = 10000        # 10 um solder mask

    # How distance() finds a via's two ends (see above).
    BY_ORDER, BY_LAYER = "by order", "by layer"

    def __init__(self, items, walk=BY_ORDER):
        self.items = items
        self.walk = walk
        self.position = {}
        for i, (layer, _) in enumerate(items):
            if layer is not None:
                self.position.setdefault(layer, i)
        self._distances = {}

    @classmethod
    def from_sexpr(cls, stackup, walk=BY_ORDER):
        """From the file's (stackup ...) list, read as KiCad reads it: every copper layer's
        entry by its name, whether the board enables the layer or not and however often it
        is listed; dielectrics by theirs ("dielectric 2"); masks, paste and silk left out,
        as no via passes through them."""
        copper = _copper_ids()
        items = []
        for entry in stackup[1:]:
            if not isinstance(entry, list) or len(entry) < 2 or entry[0] != "layer":
                continue
            name = entry[1].strip('"')
            thickness = [_nanometres(child[1]) for child in entry[2:]
                         if isinstance(child, list) and len(child) > 1 and child[0] == "thickness"]
            if name in copper:
                items.append((copper[name], thickness))
            elif name.startswith("dielectric"):
                items.append((None, thickness))
        return cls(items, walk)

    @classmethod
    def default(cls, copper, thickness, masks):
        """What KiCad 9 builds at load for a file without a stackup (BuildDefaultStackupList,
        measured): every copper 35 um, every solder mask 10 um, and the rest of the board's
        thickness shared out evenly, in whole nanometres, among the dielectrics."""
        if len(copper) < 2:
            return cls([(layer, [cls.COPPER]) for layer in copper])
        dielectric = (thickness - len(copper) * cls.COPPER - masks * cls.MASK) // (len(copper) - 1)
        items = [(copper[0], [cls.COPPER])]
        for layer in copper[1:]:
            items += [(None, [dielectric]), (layer, [cls.COPPER])]
        return cls(items)

    def distance(self, a, b):
        key = (a, b)
        known = self._distances.get(key)
        if known is None:
            walk = self._by_order if self.walk == Stackup.BY_ORDER else self._by_layer
            known = self._distances[key] = walk(a, b) if a != b else 0
        return known

    def _by_order(self, a, b):
        place = _places()
        a, b = sorted((place.get(a, -1), place.get(b, -1)))
        if a < 0:
            return 0
        total, started = 0, False
        for layer, thickness in self.items:
            here = place.get(layer, -1) if layer is not None else None
            end = False
            if not started:
                if here is None or here < a:
                    continue
                started = end = True
            if here is not None and here >= b:
                end = True
            total += sum(t // 2 for t in thickness) if end else sum(thickness)
            if end and here is not None and here >= b:
                break
        return total

    def _by_layer(self, a, b):
        # The upper layer first. (KiCad 9's DRC never asks for a distance to B.Cu from an
        # inner layer, where its own order of the two might differ: its walk over the layer
        # numbers of a via ends at B.Cu's 2 before any inner layer.)
        place = _places()
        if place.get(b, -1) < place.get(a, -1):
            a, b = b, a
        total, started = 0, False
        for layer, thickness in self.items:
            if not started:
                if layer != a:
                    continue
                started = True
                total += sum(t // 2 for t in thickness)
            elif layer == b:
                total += sum(t // 2 for t in thickness)
                break
            else:
                total += sum(thickness)
        return total

    def distance_outer(self, a, b, outer):
        """KiCad 10's via length: the layers in outer (F.Cu and B.Cu) count their whole
        copper, an inner end layer half, everything between in full; 0 for a layer the
        stackup lacks."""
        pa, pb = self.position.get(a), self.position.get(b)
        if pa is None or pb is None or pa == pb:
            return 0
        if pa > pb:
            pa, pb, a, b = pb, pa, b, a
        total = 0
        for i in range(pa, pb + 1):
            layer, thickness = self.items[i]
            whole = sum(thickness)
            total += whole // 2 if i in (pa, pb) and layer not in outer else whole
        return total


# What ends the sections before the board's items: KiCad writes (setup) before the nets.
_ITEMS = ("net", "footprint", "module", "segment", "arc", "via", "zone", "gr_line")


def _head(text, complete):
    """(setup list or [], thickness nm of a (general (thickness)) before it or None) of the
    file's start, or None when more of the file is needed."""
    depth, at, thickness = 0, 0, None
    token = _SEXPR_TOKEN.search(text, at)
    while token is not None:
        word = token.group()
        if word == "(":
            depth += 1
            name = _SEXPR_TOKEN.search(text, token.end())
            if depth == 2 and name is not None and name.group() in ("general", "setup"):
                try:
                    section = _sexpr_at(text, token.start())
                except ValueError:      # not all of it read yet
                    return ([], thickness) if complete else None
                if section[0] == "setup":
                    return section, thickness
                for child in section[1:]:
                    if isinstance(child, list) and len(child) > 1 and child[0] == "thickness":
                        try:
                            thickness = _nanometres(child[1])
                        except ValueError:
                            pass
                at, depth = _section_end(text, token.start()), 1
                token = _SEXPR_TOKEN.search(text, at)
                continue
            if depth == 2 and name is not None and name.group() in _ITEMS:
                return [], thickness
        elif word == ")":
            depth -= 1
        token = _SEXPR_TOKEN.search(text, token.end())
    return ([], thickness) if complete else None


def _section_end(text, start):
    depth = 0
    for match in _SEXPR_TOKEN.finditer(text, start):
        depth += {"(": 1, ")": -1}.get(match.group(), 0)
        if depth == 0:
            return match.end()
    return len(text)


def file_head(path, chunk=1 << 16):
    """What KiCad knows of a board file when its (setup ...) section closes: (that list, []
    for a file without one; the board thickness in nanometres that a (general (thickness))
    before it gave, None without one), or None for a file that cannot be read. Read from
    the start until the section closes: it comes before the nets, footprints and tracks, a
    few kilobytes in."""
    text = ""
    try:
        with open_regular(path, "r", encoding="utf-8", errors="replace") as f:
            while True:
                more = f.read(chunk)
                text += more
                head = _head(text, not more)
                if head is not None:
                    return head
    except OSError:
        return None


def file_setup(path, chunk=1 << 16):
    """The (setup ...) list of a board file, [] for a file without one, None for a file that
    cannot be read."""
    head = file_head(path, chunk)
    return None if head is None else head[0]


def _copper_stack(board):
    return list(board.GetEnabledLayers().CuStack())


def _copper_ids():
    """Every copper layer's name, as KiCad writes it in a stackup, to this KiCad's id of it."""
    return {("F.Cu" if place == 0 else "B.Cu" if place == 31 else "In%d.Cu" % place): layer
            for layer, place in _places().items()}


# The thickness of a board whose file has given none yet (BOARD_DESIGN_SETTINGS).
DEFAULT_THICKNESS = 1600000


def board_stackup(board, rule):
    """The stackup of the board's saved file, which the editor loaded and keeps: KiCad's
    Python API does not wrap BOARD_STACKUP. A file without one has none in KiCad 6-7 (each
    via adds 0); KiCad 8 on builds the default one at load: 8 and 9 when the file's (setup)
    closes, from the thickness known then (1.6 mm where the file's (general (thickness))
    comes after it), none without a (setup); KiCad 10 from the board's thickness."""
    head = file_head(board.GetFileName()) if board.GetFileName() else None
    setup, thickness = head if head is not None else (None, None)
    for child in setup or []:
        if isinstance(child, list) and child and child[0] == "stackup":
            return Stackup.from_sexpr(child, Stackup.BY_ORDER if rule in (KICAD6, KICAD8)
                                      else Stackup.BY_LAYER)
    if rule in (KICAD8, KICAD9) and setup == []:
        return Stackup([])
    if rule in (KICAD8, KICAD9, KICAD10):
        if rule == KICAD10 or thickness is not None or head is None:
            thickness = board.GetDesignSettings().GetBoardThickness()
        else:
            thickness = DEFAULT_THICKNESS       # none known yet when (setup) closed
        masks = sum(1 for layer in (pcbnew.F_Mask, pcbnew.B_Mask) if board.IsLayerEnabled(layer))
        return Stackup.default(_copper_stack(board), thickness, masks)
    return Stackup([])


def _stackup_key(board, rule):
    # The saved file, and what the default stackup is made of; cheap to read on every
    # computation, unlike the stackup itself.
    path = board.GetFileName()
    try:
        status = os.stat(path)
        saved = (status.st_mtime_ns, status.st_size, status.st_ino)
    except OSError:
        saved = None
    return (int(board.this), path, saved, rule, board.GetDesignSettings().GetBoardThickness(),
            board.GetEnabledLayers().FmtHex())


_STACKUP_CACHE = {}


def cached_stackup(board, rule):
    key = _stackup_key(board, rule)
    stackup = _STACKUP_CACHE.get(key)
    if stackup is None:
        stackup = board_stackup(board, rule)
        _STACKUP_CACHE.clear()
        _STACKUP_CACHE[key] = stackup
    return stackup


# --- The computation, in steps short enough to run between the editor's events ----------------

class Computation:
    """The lengths file of a board by one rule, computed in steps.

    Each step works for about the time it is given, then returns, so that the editor handles
    its events between two steps; nothing of the board is held from one step to the next but
    numbers (the items are looked up again by index), and a step first checks the board's
    modification counter, which KiCad's editor raises on every edit, undo and redo: when it
    moved, the step raises Stale rather than mix two states of the board.
    """

    CHUNK = 256   # items between two looks at the clock

    def __init__(self, board, rule=None):
        self.board = board
        self.rule = rule or running_rule()
        if self.rule not in RULES:
            raise ValueError("no such rule: %r" % (self.rule,))
        self.stamp = board.GetTimeStamp()
        self.text = None          # the records of the lengths file, once done
        self.file = None          # the whole file: the records and where they come from
        self.stored = []          # (record name, KiCad's stored name) where they differ
        self.nanometres = {}      # net code -> its length before rounding, once done
        self.cost = 0.0           # seconds of all steps
        self.steps = 0
        self.last_step = 0.0      # seconds of the last step
        self._resumed = True      # a new step: board containers are fetched again
        self._work = self._run()

    def step(self, budget=None, clock=time.perf_counter):
        """Works for about `budget` seconds (None: to the end); True once `text` is ready.
        Raises Stale when the board changed since the computation began."""
        if self.text is not None:
            return True
        started = clock()
        collecting = gc.isenabled()
        # The loops make no reference cycles; the collector would walk the young proxies
        # again and again as they pile up (a third of the time on 400,000 tracks).
        gc.disable()
        try:
            if self.board.GetTimeStamp() != self.stamp:
                raise Stale()
            self._resumed = True
            deadline = None if budget is None else started + budget
            for _ in self._work:
                if deadline is not None and clock() >= deadline:
                    return False
            return True
        finally:
            if collecting:
                gc.enable()
            self.last_step = clock() - started
            self.cost += self.last_step
            self.steps += 1

    def _fetch(self, what, count=None):
        """One of the board's containers, fetched at most once per step; Stale when its size
        moved although the counter did not (a script that changed the board)."""
        if self._resumed:
            self._containers = {}
            self._resumed = False
        items = self._containers.get(what)
        if items is None:
            items = self._containers[what] = getattr(self.board, what)()
        if count is not None and len(items) != count:
            raise Stale()
        return items

    def _run(self):
        board = self.board
        access = _access()
        rule = self.rule
        if rule == TRACKS:
            exact, inexact = {}, {}
            add = self._tracks_exact(access, exact, inexact)
        elif rule == KICAD6:
            total = {}
            add = self._kicad6(access, total)
        elif rule == KICAD10:
            total = {}
            yield from self._kicad10(access, total)
        else:
            tracks, extra = {}, {}
            add = self._kicad8(access, tracks, extra)
        count = 0 if rule == KICAD10 else len(board.Tracks())
        for start in range(0, count, self.CHUNK):
            add(self._fetch("Tracks", count), start, min(count, start + self.CHUNK))
            yield
        if rule in (KICAD8, KICAD9):
            count = len(board.Footprints())
            for start in range(0, count, self.CHUNK // 4):
                footprints = self._fetch("Footprints", count)
                self._die(access, footprints, start, min(count, start + self.CHUNK // 4), extra)
                yield
        # The names by net code, a thousand at a time: 20,000 of them take a tenth of a
        # second. Codes are numbers; the nets are looked up again in each step.
        lines = []
        # The net map alone takes tens of milliseconds on 20,000 nets: a step of its own.
        yield
        codes = sorted(code for code in board.GetNetsByNetcode().keys() if code > 0)
        yield
        for first in range(0, len(codes), self.CHUNK * 4):
            find = board.FindNet
            for code in codes[first:first + self.CHUNK * 4]:
                net = find(code)
                if net is None:
                    raise Stale()
                name = net_name(net)
                if name is None:
                    continue            # left_out() says so
                if rule == TRACKS:
                    nanometres = exact.get(code, 0)
                    parts = inexact.get(code)
                    if parts:
                        nanometres += math.floor(math.fsum(parts))
                    micrometres = (nanometres + 500) // 1000
                elif rule in (KICAD6, KICAD10):
                    nanometres = total.get(code, 0)
                    micrometres = (nanometres + 500) // 1000
                else:
                    nanometres = tracks.get(code, 0.0) + extra.get(code, 0.0)
                    micrometres = int(math.floor((nanometres + 500.0) / 1000.0))
                self.nanometres[code] = nanometres
                token = token_name(name)
                if token != name and "\n" not in name and "\r" not in name:
                    self.stored.append((token, name))
                lines.append("%s %d.%03d\n" % (token, micrometres // 1000, micrometres % 1000))
            yield
        self.text = "".join(lines)
        self.file = self.text + source_block(board.GetFileName(), rule, len(lines), self.stored)

    # Each rule's pass over a range of board.Tracks() (tracks, arcs and vias together).

    def _copper(self):
        copper = {}
        is_copper = pcbnew.IsCopperLayer

        def on_copper(layer):
            known = copper.get(layer)
            if known is None:
                known = copper[layer] = bool(is_copper(layer))
            return known
        return on_copper

    def _tracks_exact(self, access, exact, inexact):
        """netspan's own count: whole nanometres summed exactly, the rest summed once."""
        on_copper = self._copper()
        trace_t, arc_t = access.trace_t, access.arc_t
        isqrt, sqrt = math.isqrt, math.sqrt

        def add(items, first, last):
            for i in range(first, last):
                track = access.track_at(items, i)
                kind = access.kind(track)
                if kind != trace_t and kind != arc_t:
                    continue
                code = access.net(track)
                if code <= 0 or not on_copper(access.layer(track)):
                    continue
                start, end = access.start(track), access.end(track)
                if kind == arc_t:
                    mid = access.mid(pcbnew.Cast_to_PCB_ARC(track))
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
        return add

    def _vias_count(self):
        return self.board.GetDesignSettings().m_UseHeightForLengthCalcs

    def _stackup(self):
        stackup = getattr(self, "_stackup_value", None)
        if stackup is None:
            stackup = self._stackup_value = cached_stackup(self.board, self.rule)
        return stackup

    def _kicad6(self, access, total):
        """KiCad 6-7: each track's length truncated to whole nanometres (the DRC adds a double
        to an int), and each via the stackup distance of its own two layers, whatever it
        connects to."""
        on_copper = self._copper()
        via_t = access.via_t
        vias_count = self._vias_count()

        def add(items, first, last):
            for i in range(first, last):
                track = access.track_at(items, i)
                code = access.net(track)
                if code <= 0:
                    continue
                if access.kind(track) == via_t:
                    if vias_count:
                        via = access.as_via(track)
                        total[code] = total.get(code, 0) + self._stackup().distance(
                            access.top(via), access.bottom(via))
                    continue
                if on_copper(access.layer(track)):
                    total[code] = total.get(code, 0) + int(access.length(track))
        return add

    def _kicad8(self, access, tracks, extra):
        """KiCad 8-9: tracks summed as doubles; a via counts between the outermost layers on
        which a track, arc, via or pad of its net touches it (or a zone forces it flashed),
        walking the layer numbers from its top to its bottom layer as KiCad does."""
        on_copper = self._copper()
        via_t = access.via_t
        vias_count = self._vias_count()
        board = self.board
        copper = sorted(board.GetEnabledLayers().CuStack())
        zoned = set()        # (net, layer) with a zone of the net: connectivity counts zones too
        for zone in board.Zones():
            code = zone.GetNetCode()
            if code > 0:
                for layer in zone.GetLayerSet().CuStack():
                    zoned.add((code, layer))
        state = {}

        def connectivity():
            # Fetched once per step: KiCad may rebuild it between two events.
            if state.get("step") != self.steps:
                state["conn"] = board.GetConnectivity()
                state["step"] = self.steps
            return state["conn"]

        def connected(via, code, layer):
            if access.zone_override is not None and \
                    access.zone_override(via, layer) == access.force_flashed:
                return True
            conn = connectivity()
            if not conn.IsConnectedOnLayer(via, layer):
                return False
            if (code, layer) not in zoned:
                return True
            return _touches_without_zones(access, conn, via, code, layer)

        def via_length(via, code):
            top, bottom = access.top(via), access.bottom(via)
            layers = [layer for layer in copper if top <= layer <= bottom]
            first = next((layer for layer in layers if connected(via, code, layer)), None)
            if first is None:
                return 0
            for layer in reversed(layers):
                if layer == first:
                    return 0
                if connected(via, code, layer):
                    return self._stackup().distance(first, layer)
            return 0

        def add(items, first, last):
            for i in range(first, last):
                track = access.track_at(items, i)
                code = access.net(track)
                if code <= 0:
                    continue
                if access.kind(track) == via_t:
                    if vias_count:
                        length = via_length(access.as_via(track), code)
                        if length:
                            extra[code] = extra.get(code, 0.0) + length
                    continue
                if on_copper(access.layer(track)):
                    tracks[code] = tracks.get(code, 0.0) + access.length(track)
        return add

    def _kicad10(self, access, totals):
        """KiCad 10 (its LENGTH_DELAY_CALCULATION, one for DRC, tuning and the net inspector,
        optimisations on): vias from what touches them, narrowed by the tracks that end at
        their centre; contiguous tracks merged into runs, clipped inside the pads they end
        in; segments rounded, arcs truncated; pad-to-die. Net by net, yielding every few
        hundred items, so that one large net does not make one long step."""
        board = self.board
        places = _places()
        layer_at = {place: layer for layer, place in places.items()}
        copper = 0
        for layer in _copper_stack(board):
            if layer in places:
                copper |= 1 << places[layer]
        via_t, arc_t = access.via_t, access.arc_t
        track_at, net, kind_of, layer_of = access.track_at, access.net, access.kind, access.layer
        start_of, end_of = access.start, access.end
        xy = None
        tracks, vias, pads = {}, {}, {}
        count = len(board.Tracks())
        for first in range(0, count, self.CHUNK):
            items = self._fetch("Tracks", count)
            if xy is None and count:
                xy = _coordinates(start_of(track_at(items, 0)))
            for i in range(first, min(count, first + self.CHUNK)):
                track = track_at(items, i)
                code = net(track)
                if code <= 0:
                    continue
                kind = kind_of(track)
                if kind == via_t:
                    via = access.as_via(track)
                    vias.setdefault(code, []).append((i, xy(start_of(track)),
                                                      _via_width(via) // 2))
                    continue
                place = places.get(layer_of(track))
                if place is None:
                    continue            # not on copper
                start, end = xy(start_of(track)), xy(end_of(track))
                arc = None
                if kind == arc_t:
                    as_arc = pcbnew.Cast_to_PCB_ARC(track)
                    mid, centre = access.mid(as_arc), as_arc.GetCenter()
                    arc = geometry10.Arc(start, (mid.x, mid.y), end, track.GetWidth(),
                                         (centre.x, centre.y))
                    if len(arc.polyline()) <= 2:
                        arc = None      # too flat for a point between: KiCad keeps a segment
                line = (place, start, end, arc)
                known = tracks.get(code)
                if known is None:
                    tracks[code] = [line]
                else:
                    known.append(line)
            yield
        count = len(board.Footprints())
        for first in range(0, count, self.CHUNK // 4):
            footprints = self._fetch("Footprints", count)
            for j in range(first, min(count, first + self.CHUNK // 4)):
                for pad in footprints[j].Pads():
                    code = access.net(pad)
                    if code > 0 and pad.GetAttribute() != pcbnew.PAD_ATTRIB_NPTH:
                        pads.setdefault(code, []).append(_pad_numbers(access, pad, places, copper))
            yield
        heights = self._vias_count()
        conn = {}

        def via_layers(index, code, at, radius, ends):
            """optimiseVias: the layers of the tracks that end at the via's centre or in its
            copper, and the side of the first pad KiCad's connectivity connects to it."""
            found = 0
            for point, line in ends.items():
                if abs(point[0] - at[0]) <= radius and abs(point[1] - at[1]) <= radius \
                        and geometry10.in_circle(at, radius, point):
                    for i in line:
                        if lines[i][1] is not None:
                            found |= 1 << lines[i][1]
            if conn.get("step") != self.steps:
                conn["it"] = board.GetConnectivity()   # fetched again in every step
                conn["step"] = self.steps
            via = access.as_via(access.track_at(self._fetch("Tracks", count_tracks), index))
            for pad in conn["it"].GetConnectedPads(via):
                layers = _pad_places(pad, places, copper)
                if pad.GetAttribute() == pcbnew.PAD_ATTRIB_PTH:
                    side = _B_PLACE if pad.GetParentFootprint().GetLayer() == pcbnew.B_Cu \
                        else _F_PLACE
                else:
                    side = _lowest(layers)
                if side is not None:
                    found |= 1 << side
                break
            return found

        count_tracks = len(board.Tracks())
        work = 0
        for code in sorted(set(tracks) | set(vias) | set(pads)):
            lines = []        # [run, layer's place, state]
            ends = {}         # point -> the lines that ended there before merging
            for place, start, end, arc in tracks.pop(code, ()):
                lines.append([[[start, arc], [end, None]], place, _UNMERGED])
                ends.setdefault(start, []).append(len(lines) - 1)
                if end != start:
                    ends.setdefault(end, []).append(len(lines) - 1)
                work += 1
                if work >= self.CHUNK:
                    work = 0
                    yield
            net_pads = pads.pop(code, ())
            net_vias = vias.pop(code, ()) if heights else ()
            total = sum(pad.die for pad in net_pads)
            for index, at, radius in net_vias:
                layers = via_layers(index, code, at, radius, ends)
                if layers & (layers - 1):
                    total += self._stackup().distance_outer(
                        layer_at[_lowest(layers)], layer_at[_highest(layers)],
                        (pcbnew.F_Cu, pcbnew.B_Cu))
                work += 8 + len(ends) // 64
                if work >= self.CHUNK:
                    work = 0
                    yield
            for i, line in enumerate(lines):
                if line[2] != _UNMERGED:
                    continue
                line[2] = _IN_USE
                merged = True
                while merged:
                    merged = False
                    for at_start in (True, False):
                        if _try_merge(lines, ends, line, at_start):
                            merged = True
                            work += 1
                    if work >= self.CHUNK:      # a run of a thousand tracks: several steps
                        work = 0
                        yield
                work += 1
            in_use = [line for line in lines if line[2] == _IN_USE]
            for _, at, radius in net_vias:
                for line in in_use:
                    line[0] = _clip_either_end(
                        line[0], at, lambda p: geometry10.in_circle(at, radius, p),
                        lambda out, inside, arc: geometry10.circle_crossing(at, radius, out,
                                                                            inside))
                work += len(in_use)
                if work >= self.CHUNK:
                    work = 0
                    yield
            for pad in net_pads:
                for line in in_use:
                    run, layer = line[0], line[1]
                    if pad.at not in (run[0][0], run[-1][0]) or layer is None \
                            or not pad.layers >> layer & 1:
                        continue
                    line[0] = _clip_either_end(run, pad.at, pad.contains, pad.crossing)
                    work += len(run)
                work += 1
                if work >= self.CHUNK:
                    work = 0
                    yield
            for line in in_use:
                total += _run_length(line[0])
                work += len(line[0])
                if work >= self.CHUNK:
                    work = 0
                    yield
            totals[code] = total
            work += 1
            if work >= self.CHUNK:
                work = 0
                yield

    def _die(self, access, footprints, first, last, extra):
        """KiCad 8-9: the pad-to-die length of every pad of a net on copper."""
        for j in range(first, last):
            for pad in footprints[j].Pads():
                die = access.die(pad)
                if die:
                    code = access.net(pad)
                    if code > 0 and pad.IsOnCopperLayer():
                        extra[code] = extra.get(code, 0.0) + die


def _touches_without_zones(access, conn, via, code, layer):
    """Whether a track, arc, via or pad of the net touches the via on the layer, with the
    zones that KiCad's connectivity also counts left out (its DRC asks for these four)."""
    for item in conn.GetConnectedTracks(via):
        if access.net(item) != code:
            continue
        if access.kind(item) == access.via_t:
            if item.IsOnLayer(layer):
                return True
        elif access.layer(item) == layer:
            return True
    for pad in conn.GetConnectedPads(via):
        if access.net(pad) == code and pad.IsOnLayer(layer):
            return True
    return False


# --- KiCad 10: one calculation for DRC, tuning and the net inspector --------------------------

def _kiround(value):
    # Half away from zero, as KiCad rounds a double to an int.
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


def _rounded_segment(a, b):
    """A segment's length as KiCad 10 adds it: to the nearest nanometre, half up, exactly."""
    square = (b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2
    root = math.isqrt(square)
    return root + 1 if square - root * root > root else root


_PLACE = None


def _places():
    """Copper layer id -> its place in the stack (F.Cu 0, In1.Cu 1 ... In30.Cu 30, B.Cu 31),
    whatever the KiCad numbers them (KiCad 9 gives B.Cu 2, In1.Cu 4)."""
    global _PLACE
    if _PLACE is None:
        _PLACE = {pcbnew.F_Cu: 0, pcbnew.B_Cu: 31}
        for k in range(1, 31):
            layer = getattr(pcbnew, "In%d_Cu" % k, None)
            if layer is not None:
                _PLACE[layer] = k
    return _PLACE


_F_PLACE, _B_PLACE = 0, 31


def _coordinates(sample):
    """A function from one of this KiCad's points (wxPoint in KiCad 6, VECTOR2I from 7 on,
    as sample is) to its (x, y): SWIG's raw getter, a third faster than x and y."""
    name = type(sample).__name__
    getter = _raw(name + "_Get", None)
    if getter is not None and tuple(getter(sample)) == (sample.x, sample.y):
        return getter
    return lambda point: (point.x, point.y)


def _span(top, bottom):
    return ((1 << (bottom + 1)) - 1) & ~((1 << top) - 1)


def _lowest(mask):
    return (mask & -mask).bit_length() - 1 if mask else None


def _highest(mask):
    return mask.bit_length() - 1 if mask else None


class _Pad:
    """A pad as numbers: KiCad 10 clips a run inside its copper and reads its layers."""

    __slots__ = ("at", "shape_at", "half", "cos", "sin", "shape", "ratio", "layers", "die",
                 "outlines")

    CIRCLE, OVAL, ROUNDRECT, RECT = range(4)

    def distance(self, px, py):
        """From a point to the copper, 0 inside. Chamfered, trapezoid and custom pads count
        as their size's rectangle; KiCad 10 uses polygons inside round shapes, within 5 um."""
        dx, dy = px - self.shape_at[0], py - self.shape_at[1]
        c, s = self.cos, self.sin
        lx, ly = dx * c - dy * s, dx * s + dy * c
        hw, hh = self.half
        ax, ay = abs(lx), abs(ly)
        if self.shape == _Pad.CIRCLE:
            return max(0.0, math.hypot(lx, ly) - hw)
        if self.shape == _Pad.OVAL:
            r = min(hw, hh)
        elif self.shape == _Pad.ROUNDRECT:
            r = min(self.ratio * 2.0 * min(hw, hh), min(hw, hh))
        else:
            return math.hypot(max(ax - hw, 0.0), max(ay - hh, 0.0))
        return max(0.0, math.hypot(max(ax - (hw - r), 0.0), max(ay - (hh - r), 0.0)) - r)

    def contains(self, point):
        if self.outlines is not None:
            return any(geometry10.point_inside(outline, point) for outline in self.outlines)
        return self.distance(point[0], point[1]) <= 0.0

    def crossing(self, a, b, arc=None):
        """Where the piece from a (outside) to b (inside) enters the copper, to the nm: on
        KiCad's own polygon of the pad where this KiCad gives it (on the arc where the
        piece is one, else on the first edge the segment crosses, as KiCad finds them)."""
        if self.outlines is not None:
            if arc is not None:
                at = geometry10.arc_polygon_crossing(self.outlines, arc, b)
                if at is not None:
                    return at
            for outline in self.outlines:
                at = geometry10.polygon_crossing(outline, a, b)
                if at is not None:
                    return at
            return None
        return self._exact_crossing(a, b)

    def _exact_crossing(self, a, b):
        dx, dy = float(b[0]) - a[0], float(b[1]) - a[1]
        lo, hi = 0.0, 1.0
        for _ in range(64):
            t = (lo + hi) / 2.0
            if self.distance(a[0] + t * dx, a[1] + t * dy) <= 0.0:
                hi = t
            else:
                lo = t
        return _kiround(a[0] + hi * dx), _kiround(a[1] + hi * dy)


def _pad_shape(pad):
    shape = _front(pad, "GetShape")
    if shape == pcbnew.PAD_SHAPE_CIRCLE:
        return _Pad.CIRCLE
    if shape == pcbnew.PAD_SHAPE_OVAL:
        return _Pad.OVAL
    if shape == pcbnew.PAD_SHAPE_ROUNDRECT:
        return _Pad.ROUNDRECT
    return _Pad.RECT


_LAYERED = {}   # a PAD method -> whether this KiCad wants a layer for it


def _front(pad, name):
    """What the pad's method gives for its front layer: KiCad 9's padstacks want a layer for
    some (ShapePos), and the front one is what the file's pad holds."""
    method = getattr(pad, name)
    layered = _LAYERED.get(name)
    if layered is None:
        try:
            value = method()
            _LAYERED[name] = False
            return value
        except TypeError:
            _LAYERED[name] = True
            layered = True
    return method(pcbnew.F_Cu) if layered else method()


# A run of tracks is a list of vertices [point, arc]: the piece from a vertex to the next is
# straight, or, where arc is a geometry10.Arc (in the run's direction), that arc.

def _reverse_run(run):
    points = [vertex[0] for vertex in reversed(run)]
    arcs = [None if vertex[1] is None else vertex[1].reversed() for vertex in run[:-1]][::-1]
    return [[p, a] for p, a in zip(points, arcs + [None])]


def _piece_points(run, k):
    arc = run[k][1]
    return arc.polyline() if arc is not None else [run[k][0], run[k + 1][0]]


def _redrawn(vertices):
    """Slice's copy of a run's vertices: every arc it copies whole is drawn anew, the way
    the run goes, for no width."""
    out = []
    for point, arc in vertices:
        if arc is not None:
            arc = arc.redrawn()
        out.append([point, arc])
    return out


def _clip_forward(run, position, inside, crossing):
    """KiCad 10's clipLineToPad and clipLineToVia from the start inside the shape: walking
    the run's points (along arcs too) to the first outside it, what lies before becomes a
    straight piece from the shape's position to where the run leaves it; an arc cut there
    keeps its centre and its way. A run that never leaves stays."""
    for k in range(len(run) - 1):
        arc, points = run[k][1], _piece_points(run, k)
        for j in range(1, len(points)):
            if inside(points[j]):
                continue
            at = crossing(points[j], points[j - 1], arc)
            out = [[position, None]] + ([[at, None]] if at is not None else [])
            if arc is not None and points[j] != run[k + 1][0]:
                rest = arc.cut(points[j], arc.end)
                rest.points = points[j:]
                out.append([points[j], rest])
            return out + _redrawn(run[k + 1:])
    return run


def _clip_backward(run, position, inside, crossing):
    """The same from the end, walking back: the run up to the first point outside (an arc
    cut there from its own start), then where it enters the shape, then the position."""
    for k in range(len(run) - 2, -1, -1):
        arc, points = run[k][1], _piece_points(run, k)
        for j in range(len(points) - 2, -1, -1):
            if inside(points[j]):
                continue
            head = _redrawn(run[:k + 1])
            if arc is not None and points[j] != run[k][0]:
                kept = arc.cut(arc.start, points[j])
                kept.points = points[:j + 1]
                head[-1][1] = kept
                head.append([points[j], None])
            else:
                head[-1][1] = None
            at = crossing(points[j], points[j + 1], arc)
            if at is not None:
                head.append([at, None])
            return head + [[position, None]]
    return run


def _clip_either_end(run, position, inside, crossing):
    if inside(run[0][0]):
        return _clip_forward(run, position, inside, crossing)
    if inside(run[-1][0]):
        return _clip_backward(run, position, inside, crossing)
    return run


def _via_width(via):
    """A via's diameter (KiCad 10's padstacks give it per layer; the front one)."""
    try:
        return via.GetWidth(pcbnew.F_Cu)
    except TypeError:
        return via.GetWidth()


def _try_merge(lines, ends, line, at_start):
    """mergeLines at one end of a line: where exactly two tracks of its layer ended (a
    joint, not a branch) and the other is not merged yet, it joins, arcs too."""
    run = line[0]
    joint = run[0][0] if at_start else run[-1][0]
    same, other = 0, None
    for i in ends.get(joint, ()):
        candidate = lines[i]
        if candidate[1] != line[1]:
            continue
        same += 1
        if candidate is not line and candidate[2] == _UNMERGED:
            other = candidate
    if same != 2 or other is None:
        return False
    other[2] = _RETIRED
    piece = other[0]
    if (piece[0][0] == joint) == at_start:
        piece = _reverse_run(piece)
    if at_start:
        line[0] = piece[:-1] + [[joint, run[0][1]]] + run[1:]
    else:
        line[0] = run[:-1] + [[joint, piece[0][1]]] + piece[1:]
    return True


def _run_length(run):
    """Segments rounded, arcs truncated, to whole nanometres (KiCad 10's SHAPE_LINE_CHAIN)."""
    total = 0
    for k in range(len(run) - 1):
        arc = run[k][1]
        total += (_rounded_segment(run[k][0], run[k + 1][0]) if arc is None
                  else arc.length())
    return total


_UNMERGED, _IN_USE, _RETIRED = range(3)


def _pad_places(pad, places, copper):
    mask = 0
    for layer in pad.GetLayerSet().CuStack():
        place = places.get(layer)
        if place is not None:
            mask |= 1 << place
    return mask & copper


def _pad_side(layers):
    """The one layer KiCad's connectivity gives a pad that is not through-hole: F.Cu, else
    B.Cu, else its first inner layer."""
    if layers & 1 << _F_PLACE:
        return _F_PLACE
    if layers >> _B_PLACE & 1:
        return _B_PLACE
    return _lowest(layers & _span(1, 30))


def _pad_numbers(access, pad, places, copper):
    numbers = _Pad()
    position = pad.GetPosition()
    numbers.at = (position.x, position.y)
    shape_at = _front(pad, "ShapePos")
    numbers.shape_at = (shape_at.x, shape_at.y)
    size = _front(pad, "GetSize")
    numbers.half = (size.x / 2.0, size.y / 2.0)
    radians = pad.GetOrientationDegrees() * math.pi / 180.0
    numbers.cos, numbers.sin = math.cos(radians), math.sin(radians)
    numbers.shape = _pad_shape(pad)
    numbers.ratio = _front(pad, "GetRoundRectRadiusRatio")
    numbers.layers = _pad_places(pad, places, copper)
    numbers.die = access.die(pad)
    numbers.outlines = _effective_polygon(pad)
    return numbers


def _effective_polygon(pad):
    """The outlines of KiCad's own polygon of the pad's copper (PAD::GetEffectivePolygon,
    the error inside), what KiCad 10 clips runs against; None where this KiCad's Python
    does not hand it out (before KiCad 9)."""
    getter = getattr(pad, "GetEffectivePolygon", None)
    error_inside = getattr(pcbnew, "ERROR_INSIDE", None)
    if getter is None or error_inside is None:
        return None
    try:
        poly = getter(pad.GetLayerSet().CuStack()[0], error_inside)
        outlines = []
        for i in range(poly.OutlineCount()):
            chain = poly.Outline(i)
            outlines.append([(chain.CPoint(j).x, chain.CPoint(j).y)
                             for j in range(chain.PointCount())])
        return outlines
    except (TypeError, AttributeError, IndexError):
        return None


def net_lengths(board, rule=None):
    """[(shown name, micrometres)] for every named net of the board, in net code order."""
    result = []
    for line in lengths_text(board, rule).splitlines():
        name, _, value = line.rpartition(" ")
        whole, _, fraction = value.partition(".")
        result.append((name, int(whole) * 1000 + int(fraction)))
    return result


# After the records the file says where it comes from, as netspan reads it: the block's first
# line is a name ("#") whose length ("netspan") is no number, where every reader that keeps
# to the lengths file's rules stops, having read exactly the records before it.
SOURCE_MARKER = "# netspan lengths file"


def source_block(board_file, rule, records, stored=()):
    """Where the lengths come from: the board, the KiCad that counted them, their rule and
    unit, how many records stand before the block, the names KiCad stores otherwise than
    the records have them (for its rules' conditions), and that the block is whole."""
    lines = [SOURCE_MARKER,
             "board\t" + (os.path.abspath(board_file) if board_file else ""),
             "kicad\t" + pcbnew.Version().strip(),
             "rule\t" + rule,
             "unit\tmm",
             "nets\t%d" % records]
    lines += ["stored\t%s\t%s" % pair for pair in stored]
    lines.append("complete")
    return "\n".join(lines) + "\n"


def file_text(board, rule=None):
    """The whole lengths file of the board: its records (lengths_text), then the block that
    says where they come from."""
    computation = Computation(board, rule)
    computation.step()
    return computation.file


def lengths_text(board, rule=None):
    """The lengths file of the board: "NAME LENGTH\\n" per net, millimetres, three decimals,
    by the rule given (by default the DRC's of the KiCad this runs in)."""
    computation = Computation(board, rule)
    computation.step()
    return computation.text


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
        with open_regular(board_file) as f:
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
    # Every token pairs up as name and length, as netspan reads a lengths file whole, up to
    # the block that says where the file comes from.
    marker = SOURCE_MARKER.encode() + b"\n"
    if content.startswith(marker):
        return False
    at = content.find(b"\n" + marker)
    if at >= 0:
        content = content[:at + 1]
    tokens = content.split()
    return (bool(tokens) and len(tokens) % 2 == 0
            and all(_NUMBER.match(t) for t in tokens[1::2]))


_KINDS = ((stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
          (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"))


class NotRegular(OSError):
    """The path leads to something other than a regular file, which is never opened."""

    def __init__(self, what, path):
        super().__init__(errno.EINVAL, "not a regular file but " + what, path)
        self.what = what


def _kind(mode):
    return next((name for test, name in _KINDS if test(mode)), "no regular file")


def open_regular(path, mode="rb", **text):
    """The regular file at path (links followed) opened for reading, never anything else:
    a FIFO blocks whoever opens it until a writer comes, and a device may act on being
    opened. Looks first, then opens without blocking and looks again at what was opened,
    in case something else took the path in between. Raises NotRegular, or what open
    raises (FileNotFoundError for nothing there)."""
    status = os.stat(path)
    if not stat.S_ISREG(status.st_mode):
        raise NotRegular(_kind(status.st_mode), path)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            raise NotRegular(_kind(status.st_mode), path)
        os.set_blocking(fd, True)
        return os.fdopen(fd, mode, **text)
    except BaseException:
        os.close(fd)
        raise


def _read_start(path, size):
    """The first size bytes of the file at path; None when there is none. Raises OSError
    when it is there but cannot be read, NotRegular when it is no regular file."""
    try:
        with open_regular(path) as f:
            return f.read(size)
    except FileNotFoundError:
        return None


def _not_regular(path):
    """Why path can be no lengths file when something other than a regular file is there
    (following links), else "": nothing there, or a link to nothing, which the write
    creates as a shell's > would."""
    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        if error.errno == errno.ELOOP:
            return "it is a symbolic link that leads back to itself"
        return ""               # nothing there, or the write will say what is wrong
    if stat.S_ISREG(mode):
        return ""
    if stat.S_ISDIR(mode):
        return "it is a folder"
    return "it is not a regular file but %s" % _kind(mode)


def _kicad_name(path):
    name = os.path.basename(path)
    suffix = os.path.splitext(name)[1].lower()
    if suffix.startswith(".kicad_") or name in _KICAD_NAMES:
        return "it has the name of a KiCad file (%s)" % (suffix or name)
    if suffix in _KICAD_SUFFIXES:
        return "it has the name of a board, schematic or library file (%s)" % suffix
    return ""


def _refusal(board_file, path, start):
    """Why the lengths file must not go to path ("" when it may), start being the file's
    first bytes (None for no file). A symbolic link is judged as what it leads to, too."""
    if board_file and _same_file(path, board_file):
        return "it is the board itself"
    named = _kicad_name(path) or _kicad_name(os.path.realpath(path))
    if named:
        return named
    other = _not_regular(path)
    if other:
        return other
    what = _kicad_content(start) if start else None
    return "it is %s" % what if what else ""


def target_verdict(board_file, path):
    """(verdict, reason) for writing the board's lengths file to path: WRITE for a new file,
    an empty one or a lengths file; ASK for another existing file, which the write would
    replace; REFUSE for the board itself, under any name or link, any of KiCad's own files,
    by name or by content, a folder and anything else that is no regular file (a device, a
    FIFO, a socket), which is never opened. The reason says why, for all but WRITE."""
    try:
        content = None if _not_regular(path) else _read_start(path, _LOOK_BYTES)
    except NotRegular:
        content = None          # it changed kind since: _refusal says what it is now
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
        start = None if _not_regular(path) else _read_start(path, _HEAD_BYTES)
        if start and len(start) == _HEAD_BYTES and start.lstrip().startswith(b"{"):
            start = _read_start(path, _LOOK_BYTES)
    except OSError:
        start = None            # the write will say what is wrong
    refusal = _refusal(board_file, path, start)
    if refusal:
        raise RefusedTarget(refusal, path)


def is_lengths_file(path):
    """Whether the file at path is a lengths file (by its name, or by what it holds), as
    given where a board belongs."""
    if os.path.splitext(path)[1].lower() == ".lengths":
        return True
    try:
        start = _read_start(path, _HEAD_BYTES)
    except OSError:
        return False
    if not start:
        return False
    if len(start) == _HEAD_BYTES:
        start = start[:start.rfind(b"\n") + 1]
    return _reads_as_lengths(start)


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
    A symbolic link stays as it is: the file it leads to is the one replaced (or made).
    Raises OSError (e.g. PermissionError) when the folder cannot take the file.
    """
    path = os.path.realpath(path)
    folder = os.path.dirname(path)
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


def write_lengths(board, path, rule=None):
    """Writes the board's lengths file to path; returns the text written. Raises
    RefusedTarget, never writing, where path is the board or another of KiCad's files."""
    check_target(board.GetFileName(), path)
    text = file_text(board, rule)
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
            with open_regular(self.file, "r", encoding="utf-8") as f:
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


# --- The follow mode's rhythm -------------------------------------------------------------------

# Between two looks at the board while nothing changes. A look reads the board's modification
# counter and whether the file is still there: microseconds.
CHECK_MS = 100
# The longest a computing tick works before the editor gets its events again.
STEP_SECONDS = 0.05
# Computing takes at most 1 / (1 + PAUSE_FACTOR) of the editor's time (20: 4.8 %): every
# second of it is followed by PAUSE_FACTOR seconds without, one of them right after each step
# of a computation, the rest once it is done.
PAUSE_FACTOR = 20


class Follower:
    """The follow mode without its timer. A tick looks at the board's modification counter:
    unchanged, it only makes sure the file is still there; changed, it computes the lengths
    (in steps of at most STEP_SECONDS, one per tick) and writes the file once they are done,
    and only when its text differs from the last write, so netspan never sees a change that
    is not one. After each tick, pause_ms() says when the next one is due.
    """

    def __init__(self, board, path, rule=None, clock=time.perf_counter):
        self.board = board
        self.path = path
        self.rule = rule or running_rule()
        self.clock = clock
        self.seen = None          # the board's counter when the file last matched it
        self.last_text = None
        self.computation = None   # under way
        self.owed = 0.0           # seconds of pause that computing has earned and not had
        self.next_pause = CHECK_MS / 1000.0
        self._worked = False      # the tick under way computed or wrote
        self.last_cost = 0.0      # seconds the last tick took
        self.ticks = 0
        self.writes = 0
        self.computations = 0     # begun
        self.busy = 0.0           # seconds spent in ticks, all together
        self.longest = 0.0        # the longest tick

    def wrote(self, path, text, stamp=None):
        """The file was written outside a tick ("Write lengths now", a new path chosen): the
        follow mode goes on with that file and that text, which is the board's at counter
        `stamp` when given."""
        self.path = path
        self.last_text = text
        if stamp is not None:
            self.seen = stamp
            if self.computation is not None and self.computation.stamp == stamp:
                self.computation = None

    def tick(self):
        """Returns True when it wrote. Raises OSError when the file cannot be written."""
        started = self.clock()
        self._worked = False
        try:
            return self._tick()
        finally:
            cost = self.clock() - started
            self.last_cost = cost
            self.busy += cost
            self.longest = max(self.longest, cost)
            self.ticks += 1
            self._schedule(cost)

    def _schedule(self, cost):
        if not self._worked:
            self.next_pause = CHECK_MS / 1000.0
            return
        self.owed += PAUSE_FACTOR * cost
        if self.computation is not None:
            # Mid-computation: as long again as the step took, then the next step.
            gap = max(cost, 0.001)
            self.owed = max(0.0, self.owed - gap)
            self.next_pause = gap
        else:
            self.next_pause = max(CHECK_MS / 1000.0, self.owed)
            self.owed = 0.0

    def _tick(self):
        if self.computation is None:
            if self.board.GetTimeStamp() == self.seen:
                if self.file_gone():
                    self._write(self.last_text, self.seen)   # deleted by someone else
                    return True
                return False
            self.computation = Computation(self.board, self.rule)
            self.computations += 1
        computation = self.computation
        self._worked = True
        try:
            done = computation.step(STEP_SECONDS, self.clock)
        except Stale:
            self.computation = None     # begun again at the next tick, after the pause
            return False
        except Exception:
            self.computation = None
            raise
        if not done:
            return False
        self.computation = None
        text = computation.file
        if text == self.last_text and os.path.exists(self.path):
            self.seen = computation.stamp
            return False
        self._write(text, computation.stamp)
        return True

    def _write(self, text, stamp):
        self._worked = True
        check_target(self.board.GetFileName(), self.path)
        write_atomic(self.path, text)
        self.last_text = text
        self.seen = stamp
        self.writes += 1

    def changed(self):
        """Whether the board changed since the file last matched it (or a computation is under
        way): a tick has work. One read of the board's counter."""
        return self.computation is not None or self.board.GetTimeStamp() != self.seen

    def file_gone(self):
        """Whether the file this follower wrote is no longer there."""
        return self.last_text is not None and not os.path.exists(self.path)

    def resting(self):
        """After the last tick: nothing under way and no pause owed, so no tick is needed until
        the board changes (changed() tells) or the file goes."""
        return not self._worked and self.computation is None

    def pause_ms(self):
        """How long to wait before the next tick."""
        return max(1, int(math.ceil(self.next_pause * 1000.0)))
