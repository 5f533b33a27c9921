#!/usr/bin/env python3
"""Writes the raster pictures of the application shell into the GUI bundle, with the standard library only:

- icons/splashscreen.png: 600 x 400, the start-up splash: a dark panel with an X-ray source, its cone beam
  through a sample onto a detector, and the program's name; the splash adds the version (top right) and its
  progress bar (near the bottom edge) itself, so both places stay free;
- icons/app_icon.png and icons/app_icon_grey.png: 256 x 256, the program's icon (source, beam, sample) in
  colour and in greys (the grey one marks the about menu);
- icons/_vertical_couleur.png: 840 x 300, the about box's banner: the icon beside the name.

Shapes are drawn with antialiased coverage (distance to the outline), one shape at a time over its own box.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_rasters import png  # noqa: E402

WHITE = (240, 244, 248)
LINE = (217, 222, 228)
ACCENT = (61, 174, 233)
WARM = (240, 160, 48)


class Canvas:
    def __init__(self, width, height, background):
        self.w, self.h = width, height
        self.px = [[list(background(x, y)) for x in range(width)] for y in range(height)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y][x]
        alpha = min(alpha, 1.0)
        for i in range(3):
            p[i] = p[i] + (colour[i] - p[i]) * alpha
        p[3] = p[3] + (255 - p[3]) * alpha

    def shape(self, box, coverage, colour, opacity=1.0):
        """coverage(x, y) -> 0..1 at the pixel centre, evaluated inside box = (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(0, y0 - 1), min(self.h, y1 + 2)):
            for x in range(max(0, x0 - 1), min(self.w, x1 + 2)):
                c = coverage(x + 0.5, y + 0.5)
                if c > 0.0:
                    colour_at = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, colour_at, c * opacity)

    def rows(self):
        return [[max(0, min(255, round(v))) for p in row for v in p] for row in self.px]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1.0)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(canvas, points, width, colour, opacity=1.0):
    """A polyline of the given width with round joins and ends."""
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        half = width / 2
        box = (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half)
        canvas.shape(box, lambda x, y, a=(ax, ay, bx, by): max(0.0, min(1.0, half + 0.5 - segment_distance(x, y, *a))),
                     colour, opacity)


def ring(canvas, cx, cy, r, width, colour, opacity=1.0):
    half = width / 2
    canvas.shape((cx - r - half, cy - r - half, cx + r + half, cy + r + half),
                 lambda x, y: max(0.0, min(1.0, half + 0.5 - abs(math.hypot(x - cx, y - cy) - r))), colour, opacity)


def disc(canvas, cx, cy, r, colour, opacity=1.0):
    canvas.shape((cx - r, cy - r, cx + r, cy + r),
                 lambda x, y: max(0.0, min(1.0, r + 0.5 - math.hypot(x - cx, y - cy))), colour, opacity)


def triangle(canvas, a, b, c, colour, opacity=1.0):
    """Filled triangle; colour may be a function of the pixel."""
    pts = [a, b, c]
    area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    sign = 1.0 if area > 0 else -1.0

    def coverage(x, y):
        inside = min(sign * ((q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])) / math.hypot(q[0] - p[0], q[1] - p[1])
                     for p, q in zip(pts, pts[1:] + pts[:1]))
        return max(0.0, min(1.0, inside + 0.5))

    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    canvas.shape((min(xs), min(ys), max(xs), max(ys)), coverage, colour, opacity)


def rounded_rect(canvas, x0, y0, x1, y1, radius, colour, opacity=1.0):
    def coverage(x, y):
        qx = max(x0 + radius - x, 0.0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0.0, y - (y1 - radius))
        return max(0.0, min(1.0, radius + 0.5 - math.hypot(qx, qy)))
    canvas.shape((x0, y0, x1, y1), coverage, colour, opacity)


# Stroke letters on a 4 x 6 grid (x to the right, y down), each a list of polylines.
LETTERS = {
    "Q": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1)], [(2.6, 4.4), (4.4, 6.4)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "I": [[(0, 0), (0, 6)]],
    "L": [[(0.5, 0), (0.5, 6), (4, 6)]],
    "O": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
}
ADVANCE = {"I": 0}


def text_width(text, scale):
    return sum((ADVANCE.get(ch, 4) + 1.6) * scale for ch in text) - 1.6 * scale


def word(canvas, text, x, y, scale, width, colour):
    for ch in text:
        for line in LETTERS[ch]:
            stroke(canvas, [(x + px * scale, y + py * scale) for px, py in line], width, colour)
        x += (ADVANCE.get(ch, 4) + 1.6) * scale


def emblem(canvas, x, y, size, grey=False):
    """The program's sign in a size x size square at (x, y): source, cone beam, sample, detector."""
    s = size / 256.0
    tone = (lambda c: (sum(c) // 3,) * 3) if grey else (lambda c: c)
    rounded_rect(canvas, x + 8 * s, y + 8 * s, x + 248 * s, y + 248 * s, 48 * s, tone((32, 44, 62)))
    src = (x + 52 * s, y + 128 * s)
    top, bottom = (x + 206 * s, y + 54 * s), (x + 206 * s, y + 202 * s)
    triangle(canvas, src, top, bottom, lambda px, py: tone(WARM), 0.30)
    stroke(canvas, [top, src, bottom], 6 * s, tone(WARM))
    disc(canvas, src[0], src[1], 14 * s, tone(WARM))
    ring(canvas, x + 128 * s, y + 128 * s, 30 * s, 12 * s, tone(ACCENT))
    rounded_rect(canvas, x + 206 * s, y + 46 * s, x + 222 * s, y + 210 * s, 5 * s, tone(LINE))


def splash():
    w, h = 600, 400

    def background(x, y):
        t = y / h
        glow = max(0.0, 1.0 - math.hypot(x - 420, y - 150) / 360.0) * 26
        return (24 + 10 * t + glow * 0.6, 30 + 12 * t + glow * 0.8, 42 + 16 * t + glow, 255)

    c = Canvas(w, h, background)
    src = (385, 150)
    top, bottom = (550, 72), (550, 228)

    def beam(px, py):
        return WARM
    triangle(c, src, top, bottom, beam, 0.16)
    stroke(c, [top, src, bottom], 2.5, WARM, 0.9)
    disc(c, src[0], src[1], 9, WARM)
    rounded_rect(c, 362, 134, 384, 166, 6, LINE, 0.9)
    ring(c, 470, 150, 24, 7, ACCENT)
    ring(c, 470, 150, 10, 3, ACCENT, 0.6)
    rounded_rect(c, 550, 64, 562, 236, 3, LINE)
    word(c, "QUILLON", 48, 118, 8, 6, WHITE)
    stroke(c, [(48, 186), (300, 186)], 3, ACCENT)
    return c


def app_icon(grey):
    c = Canvas(256, 256, lambda x, y: (0, 0, 0, 0))
    emblem(c, 0, 0, 256, grey)
    return c


def banner():
    w, h = 840, 300
    c = Canvas(w, h, lambda x, y: (0, 0, 0, 0))
    emblem(c, 40, 30, 240)
    # Blue lettering reads on the dark theme and on a light default palette alike.
    word(c, "QUILLON", 330, 114, 12, 9, ACCENT)
    return c


def main(folder):
    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    for name, canvas in (("splashscreen.png", splash()), ("app_icon.png", app_icon(False)),
                         ("app_icon_grey.png", app_icon(True)), ("_vertical_couleur.png", banner())):
        with open(os.path.join(icons, name), "wb") as out:
            out.write(png(canvas.w, canvas.h, canvas.rows()))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../widgets/bundle"))
