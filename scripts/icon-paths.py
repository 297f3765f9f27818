#!/usr/bin/env python3
"""Draws the built-in path icons and writes them as JUCE path data.

The shapes are our own artwork, composed of circles, rounded rectangles and polygons.
Output: ui/toolkit/IconPathData.h, one byte array per icon in the stream form that
juce::Path::loadPathFromData reads, and the text form (juce::Path::restoreFromString)
for the two rings. Run it again after changing a shape:
    python3 scripts/icon-paths.py > ui/toolkit/IconPathData.h
"""
import math
import struct

K = 0.5522847498  # cubic handle length of a quarter circle


class Shape:
    def __init__(self):
        self.ops = []  # (kind, floats)

    def move(self, x, y):
        self.ops.append(('m', [x, y]))

    def line(self, x, y):
        self.ops.append(('l', [x, y]))

    def cubic(self, *p):
        self.ops.append(('b', list(p)))

    def close(self):
        self.ops.append(('c', []))

    def polygon(self, pts, reverse=False):
        pts = list(reversed(pts)) if reverse else pts
        self.move(*pts[0])
        for p in pts[1:]:
            self.line(*p)
        self.close()

    def ellipse(self, cx, cy, rx, ry, reverse=False):
        kx, ky = rx * K, ry * K
        self.move(cx, cy - ry)
        if not reverse:
            self.cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy)
            self.cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry)
            self.cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy)
            self.cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry)
        else:
            self.cubic(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy)
            self.cubic(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry)
            self.cubic(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy)
            self.cubic(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry)
        self.close()

    def circle(self, cx, cy, r, reverse=False):
        self.ellipse(cx, cy, r, r, reverse)

    def ring(self, cx, cy, r, width):
        self.circle(cx, cy, r)
        self.circle(cx, cy, r - width, reverse=True)

    def rect(self, x, y, w, h, reverse=False):
        self.polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], reverse)

    def round_rect(self, x, y, w, h, r, reverse=False):
        r = min(r, w / 2, h / 2)
        k = r * K
        pts = []
        # Clockwise outline, as cubic corners.
        self.move(x + r, y)
        segs = [
            ('l', [x + w - r, y]), ('b', [x + w - r + k, y, x + w, y + r - k, x + w, y + r]),
            ('l', [x + w, y + h - r]), ('b', [x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h]),
            ('l', [x + r, y + h]), ('b', [x + r - k, y + h, x, y + h - r + k, x, y + h - r]),
            ('l', [x, y + r]), ('b', [x, y + r - k, x + r - k, y, x + r, y]),
        ]
        if reverse:
            self.ops.pop()
            self.move(x + r, y)
            # Walk the corners the other way round.
            self.cubic(x + r - k, y, x, y + r - k, x, y + r)
            self.line(x, y + h - r)
            self.cubic(x, y + h - r + k, x + r - k, y + h, x + r, y + h)
            self.line(x + w - r, y + h)
            self.cubic(x + w - r + k, y + h, x + w, y + h - r + k, x + w, y + h - r)
            self.line(x + w, y + r)
            self.cubic(x + w, y + r - k, x + w - r + k, y, x + w - r, y)
            self.close()
            return
        self.ops.extend(segs)
        self.close()

    def arc_band(self, cx, cy, r, width, a0, a1, steps=24, reverse=False):
        """A thick arc from angle a0 to a1 (degrees, 0 = up, clockwise) as a polygon."""
        outer, inner = [], []
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            outer.append((cx + r * math.sin(a), cy - r * math.cos(a)))
            inner.append((cx + (r - width) * math.sin(a), cy - (r - width) * math.cos(a)))
        self.polygon(outer + list(reversed(inner)), reverse)

    def to_bytes(self, non_zero):
        out = bytearray(b'n' if non_zero else b'z')
        for kind, values in self.ops:
            out += kind.encode()
            for v in values:
                out += struct.pack('<f', v)
        out += b'e'
        return bytes(out)

    def to_text(self, non_zero):
        words = [] if non_zero else ['a']
        for kind, values in self.ops:
            words.append({'m': 'm', 'l': 'l', 'b': 'c', 'c': 'z'}[kind])
            words += ['%g' % round(v, 3) for v in values]
        return ' '.join(words)


# Block letters on a 5 x 7 grid of cells: rectangles that never overlap, so even-odd
# filling shows every stroke.
LETTERS = {
    'O': [(0, 0, 5, 1), (0, 6, 5, 1), (0, 1, 1, 5), (4, 1, 1, 5)],
    'S': [(0, 0, 5, 1), (0, 1, 1, 2), (0, 3, 5, 1), (4, 4, 1, 2), (0, 6, 5, 1)],
    'C': [(0, 0, 5, 1), (0, 6, 5, 1), (0, 1, 1, 5)],
    'M': [(0, 0, 1, 7), (4, 0, 1, 7), (1, 1, 1, 1), (3, 1, 1, 1), (2, 2, 1, 1)],
    'I': [(2, 0, 1, 7)],
    'D': [(0, 0, 4, 1), (0, 6, 4, 1), (0, 1, 1, 5), (4, 1, 1, 5)],
    'A': [(0, 1, 1, 6), (4, 1, 1, 6), (1, 0, 3, 1), (1, 3, 3, 1)],
    'B': [(0, 0, 1, 7), (1, 0, 3, 1), (1, 3, 3, 1), (1, 6, 3, 1), (4, 1, 1, 2), (4, 4, 1, 2)],
}


def word(shape, text, x, y, cell, gap=1):
    for ch in text:
        for (cx, cy, w, h) in LETTERS[ch]:
            shape.rect(x + cx * cell, y + cy * cell, w * cell, h * cell)
        x += (5 + gap) * cell


def hand_outline(x0=0.0, y0=0.0, s=1.0):
    """A flat left hand, palm facing the viewer: four fingers and the thumb on the right."""
    fingers = [(18, 30), (34, 20), (50, 24), (64, 36)]  # (x of left edge, top y)
    pts = [(x0 + 14 * s, y0 + 100 * s)]
    for fx, top in fingers:
        w = 12
        pts += [(x0 + fx * s, y0 + 55 * s), (x0 + fx * s, y0 + (top + 5) * s),
                (x0 + (fx + 2) * s, y0 + (top + 1) * s), (x0 + (fx + w / 2) * s, y0 + top * s),
                (x0 + (fx + w - 2) * s, y0 + (top + 1) * s), (x0 + (fx + w) * s, y0 + (top + 5) * s)]
    pts += [(x0 + 76 * s, y0 + 62 * s), (x0 + 88 * s, y0 + 48 * s), (x0 + 94 * s, y0 + 50 * s),
            (x0 + 94 * s, y0 + 56 * s), (x0 + 80 * s, y0 + 80 * s), (x0 + 74 * s, y0 + 100 * s)]
    return pts


def icons():
    result = {}

    s = Shape()  # plus
    s.polygon([(35, 0), (65, 0), (65, 35), (100, 35), (100, 65), (65, 65), (65, 100), (35, 100),
               (35, 65), (0, 65), (0, 35), (35, 35)])
    result['plus'] = (s, True)

    s = Shape()  # pushButton: a square frame with a round button in it
    s.round_rect(0, 0, 100, 100, 10)
    s.round_rect(8, 8, 84, 84, 6, reverse=True)
    s.circle(50, 50, 26)
    result['pushButton'] = (s, True)

    s = Shape()  # heart
    s.move(50, 92)
    s.cubic(20, 70, 0, 52, 0, 30)
    s.cubic(0, 12, 13, 0, 28, 0)
    s.cubic(38, 0, 46, 6, 50, 16)
    s.cubic(54, 6, 62, 0, 72, 0)
    s.cubic(87, 0, 100, 12, 100, 30)
    s.cubic(100, 52, 80, 70, 50, 92)
    s.close()
    result['heart'] = (s, True)

    s = Shape()  # ledStrip
    s.round_rect(0, 0, 100, 12, 6)
    result['ledStrip'] = (s, True)

    s = Shape()  # leapMotion: the controller bar with its two windows, in a ring
    s.ring(50, 50, 50, 6)
    s.round_rect(18, 42, 64, 16, 8)
    s.circle(34, 50, 4)
    s.circle(66, 50, 4)
    result['leapMotion'] = (s, False)

    s = Shape()  # osc: the letters under signal arcs, in a ring
    s.ring(50, 50, 50, 6)
    word(s, 'OSC', 23, 50, 3)
    s.arc_band(50, 46, 22, 4, -50, 50)
    s.arc_band(50, 46, 14, 4, -50, 50)
    result['osc'] = (s, False)

    s = Shape()  # handSide: a hand seen from the thumb side, fingers pointing right
    s.polygon([(0, 38), (30, 30), (52, 28), (60, 18), (70, 14), (74, 20), (66, 32), (96, 34),
               (100, 40), (96, 46), (70, 48), (90, 52), (92, 58), (86, 62), (56, 62), (30, 64),
               (0, 60)])
    result['handSide'] = (s, True)

    s = Shape()  # handFlat
    s.polygon(hand_outline())
    result['handFlat'] = (s, True)

    s = Shape()  # triangleDown
    s.polygon([(0, 0), (100, 0), (50, 86)])
    result['triangleDown'] = (s, True)

    s = Shape()  # microbit: the board's face with its two round eyes, in a ring
    s.ring(50, 50, 50, 6)
    s.round_rect(18, 30, 64, 40, 12)
    s.circle(36, 50, 7)
    s.circle(64, 50, 7)
    result['microbit'] = (s, False)

    s = Shape()  # leftGlove: a hand with a cuff, in a ring
    s.ring(50, 50, 50, 6)
    glove = hand_outline(22, 16, 0.58)
    s.polygon(glove)
    s.rect(28, 76, 33, 6)
    result['leftGlove'] = (s, False)

    s = Shape()  # rotateArrow: three quarters of a circle and an arrow head
    s.arc_band(50, 50, 46, 14, 20, 290)
    s.polygon([(30, 0), (54, 12), (32, 30)])
    result['rotateArrow'] = (s, True)

    s = Shape()  # phoneSide
    s.round_rect(0, 0, 8, 100, 3)
    s.rect(2, 20, 2, 10)
    result['phoneSide'] = (s, False)

    s = Shape()  # phoneFront: body, screen and home button
    s.round_rect(0, 0, 52, 100, 8)
    s.rect(5, 10, 42, 74)
    s.circle(26, 92, 4)
    result['phoneFront'] = (s, False)

    s = Shape()  # midi
    s.ring(50, 50, 50, 6)
    word(s, 'MIDI', 19, 40, 2.6, gap=1)
    result['midi'] = (s, False)

    s = Shape()  # bodySuit: a standing figure
    s.circle(50, 10, 10)
    s.polygon([(30, 24), (70, 24), (86, 58), (79, 61), (66, 36), (66, 100), (54, 100), (52, 64),
               (48, 64), (46, 100), (34, 100), (34, 36), (21, 61), (14, 58)])
    result['bodySuit'] = (s, False)

    # The micro:bit board in the panel's picture coordinates (the pads' table): board,
    # 5 x 5 LEDs, two buttons, the three round pads and the connector strips as holes.
    pads = [(20, 283, 35, 35), (109, 283, 35, 35), (210, 283, 35, 35), (0, 315, 10.9, 42)]
    pads += [(x, 315, 8, 42) for x in (61, 71.69, 82.37, 93.06, 151, 161.79, 172.38, 183.28, 194.02,
                                       251.03, 261.83, 272.61, 283.32, 294.15, 352.08, 362.84, 373.51, 384.08)]
    pads += [(441, 315, 11.1, 42)]

    s = Shape()
    s.round_rect(0, 0, 452, 357, 24)
    for row in range(5):
        for col in range(5):
            s.rect(166 + col * 26, 60 + row * 34, 10, 18)
    s.circle(60, 160, 22)
    s.circle(392, 160, 22)
    for (x, y, w, h) in pads:
        if h == 35:
            s.circle(x + w / 2, y + h / 2 - 20, 17)
        else:
            s.rect(x, y, w, h)
    result['microbitBoard'] = (s, False)

    s = Shape()  # microbitLabels: "A", "B" beside the buttons and the logo at the top
    word(s, 'A', 40, 84, 8)
    word(s, 'B', 372, 84, 8)
    s.round_rect(190, 8, 72, 36, 18)
    s.round_rect(196, 14, 60, 24, 12, reverse=True)
    s.circle(210, 26, 6)
    s.circle(242, 26, 6)
    result['microbitLabels'] = (s, False)

    s = Shape()  # trembaApp: a wave line in a ring
    s.ring(50, 50, 50, 6)
    top, bottom = [], []
    for i in range(41):
        x = 18 + 64 * i / 40
        y = 50 - 14 * math.sin(2 * math.pi * i / 40 * 1.5)
        top.append((x, y - 3.5))
        bottom.append((x, y + 3.5))
    s.polygon(top + list(reversed(bottom)))
    result['trembaApp'] = (s, False)

    s = Shape()  # genkiWave: two interlocking rings (stored as text)
    s.ring(36, 40, 34, 9)
    s.ring(64, 40, 34, 9)
    result['genkiWave'] = (s, False)

    s = Shape()  # orbelLogo: a ball with a tilted orbit
    s.ring(50, 50, 40, 10)
    s.circle(50, 50, 12)
    s.polygon([(0, 72), (92, 16), (100, 22), (8, 80)])
    result['orbelLogo'] = (s, False)

    s = Shape()  # spectacles
    s.round_rect(0, 6, 44, 30, 12)
    s.round_rect(56, 6, 44, 30, 12)
    s.rect(44, 10, 12, 5)
    s.rect(0, 0, 100, 4)
    result['spectacles'] = (s, False)

    return result


def main():
    print('// Made by scripts/icon-paths.py: our own artwork for the built-in path icons.')
    print('#pragma once\n')
    print('namespace IconPathData\n{')
    for name, (shape, non_zero) in icons().items():
        if name == 'genkiWave':
            print('    inline const char* const %sText =\n        "%s";\n' % (name, shape.to_text(non_zero)))
            continue
        data = shape.to_bytes(non_zero)
        print('    inline const unsigned char %s[] = {' % name)
        for i in range(0, len(data), 20):
            print('        ' + ', '.join('%d' % b for b in data[i:i + 20]) + ',')
        print('    };\n')
    print('}')


if __name__ == '__main__':
    main()
