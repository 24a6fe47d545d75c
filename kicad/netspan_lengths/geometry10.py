"""KiCad 10's geometry in its length calculation, for the plugin's KiCad 10 rule: the arcs of
a run (SHAPE_ARC in a SHAPE_LINE_CHAIN: the points a clip walks along, the arc a clip cuts,
the length), where a segment meets a via's circle, an arc or a pad's polygon. Transcribed
from KiCad 10's sources so that the same roundings come out; the arcs' centres are KiCad's
own (PCB_ARC.GetCenter)."""

import math

import pcbnew

_DEG = math.pi / 180.0
_SQRT1_2 = 0.70710678118654752440
_SQRT2 = 1.41421356237309504880
_POLYLINE_ERROR = 1000      # SHAPE_LINE_CHAIN's arcs: DefaultAccuracyForPCB() / 5


def kiround(v):
    """KiROUND: half away from zero."""
    return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))


def rescale(numerator, value, denominator):
    """KiCad's rescale: numerator * value / denominator, rounded half away from zero."""
    product = numerator * value
    q = (abs(product) + abs(denominator) // 2) // abs(denominator)
    return -q if (product < 0) != (denominator < 0) else q


def normalized(degrees):
    while degrees < -0.0:
        degrees += 360.0
    while degrees >= 360.0:
        degrees -= 360.0
    return degrees


_EIGHTHS_SIN = {0.0: 0.0, 180.0: 0.0, 45.0: _SQRT1_2, 135.0: _SQRT1_2, 225.0: -_SQRT1_2,
                315.0: -_SQRT1_2, 90.0: 1.0, 270.0: -1.0}
_EIGHTHS_COS = {0.0: 1.0, 180.0: -1.0, 90.0: 0.0, 270.0: 0.0, 45.0: _SQRT1_2,
                315.0: _SQRT1_2, 135.0: -_SQRT1_2, 225.0: -_SQRT1_2}


def _sin(degrees):
    """EDA_ANGLE::Sin: exact where the angle normalises to an eighth, else of the angle."""
    exact = _EIGHTHS_SIN.get(normalized(degrees))
    return exact if exact is not None else math.sin(degrees * _DEG)


def _cos(degrees):
    exact = _EIGHTHS_COS.get(normalized(degrees))
    return exact if exact is not None else math.cos(degrees * _DEG)


def rotated(x, y, degrees):
    """RotatePoint about the origin (by -degrees, y down), exact on the right angles."""
    a = normalized(degrees)
    if a == 0.0:
        return x, y
    if a == 90.0:
        return y, -x
    if a == 180.0:
        return -x, -y
    if a == 270.0:
        return -y, x
    s, c = _sin(a), _cos(a)
    return kiround(y * s + x * c), kiround(y * c - x * s)


def degrees_of(x, y):
    """EDA_ANGLE of a vector, exact on the axes and the diagonals."""
    x, y = float(x), float(y)
    if x == 0.0 and y == 0.0:
        return 0.0
    if y == 0.0:
        return 0.0 if x >= 0 else -180.0
    if x == 0.0:
        return 90.0 if y >= 0.0 else -90.0
    if x == y:
        return 45.0 if x >= 0.0 else -180.0 + 45.0
    if x == -y:
        return -45.0 if x >= 0.0 else 180.0 - 45.0
    return math.atan2(y, x) / _DEG


def norm(x, y):
    """VECTOR2I::EuclideanNorm."""
    if abs(x) == abs(y):
        return kiround(abs(x) * _SQRT2)
    if x == 0:
        return abs(y)
    if y == 0:
        return abs(x)
    return kiround(math.hypot(x, y))


def resized(x, y, length):
    """VECTOR2I::Resize."""
    if x == 0 and y == 0:
        return 0, 0
    if abs(x) == abs(y):
        nx = ny = abs(length) * _SQRT1_2
    else:
        xx, yy = x * x, y * y
        nx = math.sqrt(rescale(length * length, xx, xx + yy))
        ny = math.sqrt(rescale(length * length, yy, xx + yy))
    sign = -1 if length < 0 else 1
    return ((-kiround(nx) if x < 0 else kiround(nx)) * sign,
            (-kiround(ny) if y < 0 else kiround(ny)) * sign)


def squared_distance(a, b, p):
    """SEG::SquaredDistance from a point."""
    abx, aby = b[0] - a[0], b[1] - a[1]
    apx, apy = p[0] - a[0], p[1] - a[1]
    e = apx * abx + apy * aby
    if e <= 0:
        return apx * apx + apy * apy
    f = abx * abx + aby * aby
    if e >= f:
        return (p[0] - b[0]) ** 2 + (p[1] - b[1]) ** 2
    g = float(apx * apx + apy * apy) - (float(e) * e) / f
    return 0 if g < 0 else kiround(g)


def segment_contains(a, b, p):
    return squared_distance(a, b, p) <= 3


def _arc_segments(radius, max_error, degrees):
    """GetArcToSegmentCount."""
    radius, max_error = max(1, radius), max(1, max_error)
    increment = 180 / math.pi * math.acos(1.0 - max_error / radius) * 2
    increment = min(360.0 / 8, increment)
    return max(kiround(abs(degrees) / increment), 2)


def _end_segment_delta(radius, segments):
    """CircleToEndSegmentDeltaRadius."""
    segments = max(segments, 3)
    return kiround(abs(radius * (1 - 1 / math.cos(math.pi / segments))))


def _centre(start, mid, end):
    """CalcArcCenter of three points, to the nanometre (KiCad's own, through a PCB_ARC)."""
    make = pcbnew.wxPoint if int(pcbnew.Version().split(".")[0]) < 7 else pcbnew.VECTOR2I
    arc = pcbnew.PCB_ARC(None)
    arc.SetStart(make(*start))
    arc.SetMid(make(*mid))
    arc.SetEnd(make(*end))
    c = arc.GetCenter()
    return c.x, c.y


class Arc:
    """A SHAPE_ARC: its ends in the run's direction, its centre and radius from the arc as
    its track (or the cut that made it) gave them; Reverse keeps both."""

    __slots__ = ("start", "mid", "end", "centre", "radius", "width", "points")

    def __init__(self, start, mid, end, width=0, centre=None):
        self.start, self.mid, self.end, self.width = start, mid, end, width
        self.centre = centre if centre is not None else _centre(start, mid, end)
        self.radius = math.sqrt(float(start[0] - self.centre[0]) ** 2
                                + float(start[1] - self.centre[1]) ** 2)
        self.points = None

    def reversed(self):
        other = Arc.__new__(Arc)
        other.start, other.mid, other.end = self.end, self.mid, self.start
        other.centre, other.radius, other.width = self.centre, self.radius, self.width
        other.points = None if self.points is None else self.points[::-1]
        return other

    def redrawn(self):
        """The arc as Slice copies it whole: its points drawn anew, for no width."""
        other = self.reversed().reversed()
        other.width, other.points = 0, None
        return other

    def clockwise(self):
        v1x, v1y = self.end[0] - self.mid[0], self.end[1] - self.mid[1]
        v2x, v2y = self.start[0] - self.mid[0], self.start[1] - self.mid[1]
        return not v1x * v2y - v1y * v2x > 0

    def central(self):
        if self.start == self.end:
            return 360.0
        c = self.centre
        angle = (degrees_of(self.end[0] - c[0], self.end[1] - c[1])
                 - degrees_of(self.start[0] - c[0], self.start[1] - c[1]))
        if not self.clockwise():
            if angle < 0.0:
                angle += 360.0
        elif angle > 0.0:
            angle -= 360.0
        return angle

    def length(self):
        """SHAPE_ARC::GetLength, truncated to the nanometre as SHAPE_LINE_CHAIN adds it."""
        return int(math.floor(abs(self.radius * (self.central() * _DEG))))

    def polyline(self):
        """The points KiCad walks along the arc (ConvertToPolyline), start to end."""
        if self.points is not None:
            return self.points
        c, r = self.centre, self.radius
        start_angle = normalized(degrees_of(self.start[0] - c[0], self.start[1] - c[1]))
        sweep = self.central()
        half = max(1.0, _POLYLINE_ERROR / 2.0)
        outer = r + self.width / 2.0
        bulge = math.isqrt(max(0, squared_distance(self.start, self.end, self.mid)))
        n, error = 0, outer
        if not (outer < half or bulge < half):
            n = _arc_segments(int(outer), _POLYLINE_ERROR, sweep)
            error = _end_segment_delta(int(outer), int(n * 360.0 / abs(sweep)))
        r += error / 2
        n *= 2
        points = [self.start]
        for i in range(1, n, 2):
            a = start_angle + (sweep * i) / n
            points.append((kiround(c[0] + r * _cos(a)), kiround(c[1] + r * _sin(a))))
        points.append(self.end)
        self.points = points
        return points

    def cut(self, start, end):
        """The part of this arc from start to end around its centre, its way
        (ConstructFromStartEndCenter)."""
        c = self.centre
        a = normalized(degrees_of(start[0] - c[0], start[1] - c[1]))
        b = normalized(degrees_of(end[0] - c[0], end[1] - c[1]))
        angle = normalized(b - a) - 360.0 if self.clockwise() else normalized(b - a)
        mx, my = rotated(start[0] - c[0], start[1] - c[1], -angle / 2.0)
        return Arc(start, (mx + c[0], my + c[1]), end)

    def line_crossings(self, a, b):
        """Where the line through a and b meets the arc (SHAPE_ARC::IntersectLine)."""
        if a == b:
            return []
        c = self.centre
        start_angle = normalized(degrees_of(self.start[0] - c[0], self.start[1] - c[1]))
        sweep = self.central()
        out = []
        for p in circle_line_crossings(c, int(self.radius), a, b):
            phi = normalized(degrees_of(p[0] - c[0], p[1] - c[1]))
            if sweep >= 0.0:
                while phi < start_angle:
                    phi += 360.0
                on = start_angle <= phi <= start_angle + sweep
            else:
                while phi > start_angle:
                    phi -= 360.0
                on = start_angle + sweep <= phi <= start_angle
            if on:
                out.append(p)
        return out


def circle_line_crossings(centre, radius, a, b):
    """CIRCLE::IntersectLine."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    if l2 == 0:
        m = a
    else:
        t = dx * (centre[0] - a[0]) + dy * (centre[1] - a[1])
        m = (a[0] + rescale(t, dx, l2), a[1] + rescale(t, dy, l2))
    om = norm(m[0] - centre[0], m[1] - centre[1])
    if om > radius + 4:
        return []
    if om >= radius - 4:
        return [m]
    half = int(math.sqrt(float(radius * radius - om * om)))
    vx, vy = resized(dx, dy, half)
    return [(m[0] + vx, m[1] + vy), (m[0] - vx, m[1] - vy)]


def circle_crossing(centre, radius, outside, inside):
    """Where the segment from outside to inside meets a via's circle: the crossing nearest
    the outside point (CIRCLE::Intersect), or None."""
    best = None
    for p in circle_line_crossings(centre, radius, outside, inside):
        if not segment_contains(outside, inside, p):
            continue
        d = (p[0] - outside[0]) ** 2 + (p[1] - outside[1]) ** 2
        if best is None or d < best[0]:
            best = (d, p)
    return None if best is None else best[1]


def in_circle(centre, radius, point):
    """A via's copper as KiCad collides a point with it: its centre, or nearer than its
    radius."""
    d2 = (point[0] - centre[0]) ** 2 + (point[1] - centre[1]) ** 2
    return d2 == 0 or d2 < radius * radius


def point_inside(outline, p):
    """SHAPE_LINE_CHAIN::PointInside at accuracy 0: the crossing test along +x."""
    inside = False
    n = len(outline)
    for i in range(n):
        x1, y1 = outline[i]
        x2, y2 = outline[(i + 1) % n]
        dy = y2 - y1
        if dy == 0:
            continue
        d = rescale(x2 - x1, p[1] - y1, dy)
        if (y1 >= p[1]) != (y2 >= p[1]) and p[0] - x1 < d:
            inside = not inside
    return inside


def polygon_crossing(outline, outside, inside):
    """The point on the segment outside-inside where it meets the first edge of the outline
    (SEG::Intersect as KiCad computes it), or None."""
    tx, ty = inside[0] - outside[0], inside[1] - outside[1]
    n = len(outline)
    for i in range(n):
        ax, ay = outline[i]
        bx, by = outline[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        ox, oy = outside[0] - ax, outside[1] - ay
        det = tx * ey - ty * ex
        if det == 0:
            continue
        on_track = tx * oy - ty * ox
        on_edge = ex * oy - ey * ox
        if det > 0:
            within = 0 <= on_edge <= det and 0 <= on_track <= det
        else:
            within = det <= on_edge <= 0 and det <= on_track <= 0
        if within:
            return outside[0] + rescale(on_edge, tx, det), outside[1] + rescale(on_edge, ty, det)
    return None


def arc_polygon_crossing(outlines, arc, inside):
    """Where an arc that leaves a pad meets the pad's edges: the point nearest the arc's last
    point inside (findArcPadIntersection), or None."""
    best = None
    for outline in outlines:
        n = len(outline)
        for i in range(n):
            a, b = outline[i], outline[(i + 1) % n]
            for p in arc.line_crossings(a, b):
                if not segment_contains(a, b, p):
                    continue
                d = (p[0] - inside[0]) ** 2 + (p[1] - inside[1]) ** 2
                if best is None or d < best[0]:
                    best = (d, p)
    return None if best is None else best[1]
