#!/usr/bin/env python3
"""Writes the two raster pictures of the GUI bundle with the standard library only:

- commonDark/colorMap.png: 32 x 32, a colour-map swatch (a rounded band running from dark blue through
  cyan, green and yellow to red), the icon of the image viewer's colour-map menu;
- commonDark/loader.gif: 32 x 32, animated, transparent background: twelve dots on a ring, a bright one
  turning clockwise with a fading tail, 12 frames of 80 ms, looping forever; shown for meshes still loading;
- commonDark/refresh.gif: 32 x 32, animated, transparent background: the refresh arrow turning, shown on the
  projection tab's refresh button while a preview is computed.
"""
import math
import os
import struct
import sys
import zlib


def png(width, height, rgba_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def colour_map(t):
    """Dark blue -> cyan -> green -> yellow -> red, t in [0, 1]."""
    stops = [(0.0, (30, 40, 140)), (0.25, (40, 170, 230)), (0.5, (80, 200, 90)), (0.75, (240, 220, 60)),
             (1.0, (220, 50, 40))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
    return stops[-1][1]


def colour_map_png():
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # A band with rounded corners (radius 5) inside a 2-pixel margin, coverage sampled 4 x 4.
            inside = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    cx = min(max(px, 7), 25)
                    cy = min(max(py, 7), 25)
                    inside += (px - cx) ** 2 + (py - cy) ** 2 <= 25
            r, g, b = colour_map((x + 0.5 - 2) / 28 if 2 <= x < 30 else (0 if x < 2 else 1))
            row += [r, g, b, round(255 * inside / 16)]
        rows.append(row)
    return png(size, size, rows)


def lzw(indices, min_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    next_code, width = end + 1, min_code_size + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = (indices[0],)
    for index in indices[1:]:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, width = end + 1, min_code_size + 1
        current = (index,)
    emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def animated_gif(size, palette, frames, delay_cs):
    """A looping GIF89a of size x size frames (lists of palette indices, 0 transparent), each shown delay_cs
    hundredths of a second and cleared to the background before the next. The palette's length is a power of
    two from 4 to 256."""
    bits = len(palette).bit_length() - 1
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF0 | (bits - 1), 0, 0))
    data += b"".join(bytes(c) for c in palette)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for pixels in frames:
        data += b"\x21\xf9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)  # restore to background, index 0 clear
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        code = lzw(pixels, bits)
        data += bytes([bits])
        for i in range(0, len(code), 255):
            block = code[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    data += b"\x3b"
    return bytes(data)


def loader_gif():
    size, dots = 32, 12
    # Palette: 0 transparent, 1..8 the dot from dim grey to bright blue.
    dim, bright = (70, 78, 88), (61, 174, 233)
    palette = [(0, 0, 0)] + [tuple(round(d + (b - d) * k / 7) for d, b in zip(dim, bright)) for k in range(8)]
    palette += [(0, 0, 0)] * (16 - len(palette))
    frames = []
    for frame in range(12):
        pixels = [0] * (size * size)
        for dot in range(dots):
            age = (frame - dot) % dots  # 0: the head of the tail
            level = max(1, 8 - age)
            angle = 2 * math.pi * dot / dots - math.pi / 2
            cx, cy = 16 + 11 * math.cos(angle), 16 + 11 * math.sin(angle)
            radius = 2.6 if age == 0 else 2.2
            for y in range(size):
                for x in range(size):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                        pixels[y * size + x] = level
        frames.append(pixels)
    return animated_gif(size, palette, frames, 8)


def refresh_gif():
    """The refresh arrow turning clockwise: an open ring (300 degrees) ending in an arrowhead, 12 frames of 60 ms."""
    size = 32
    line, accent = (217, 222, 228), (61, 174, 233)
    palette = [(0, 0, 0), line, accent] + [(0, 0, 0)] * 5
    frames = []
    for frame in range(12):
        turn = 2 * math.pi * frame / 12
        pixels = [0] * (size * size)
        head = turn + math.radians(300)
        # Arrowhead: a triangle at the ring's end, pointing along the turning direction.
        tip = (16 + 9 * math.cos(head) - 5 * math.sin(head), 16 + 9 * math.sin(head) + 5 * math.cos(head))
        base1 = (16 + 5.5 * math.cos(head), 16 + 5.5 * math.sin(head))
        base2 = (16 + 12.5 * math.cos(head), 16 + 12.5 * math.sin(head))

        def inside_triangle(px, py):
            def side(a, b):
                return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])
            d1, d2, d3 = side(tip, base1), side(base1, base2), side(base2, tip)
            return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)

        for y in range(size):
            for x in range(size):
                px, py = x + 0.5, y + 0.5
                r = math.hypot(px - 16, py - 16)
                angle = (math.atan2(py - 16, px - 16) - turn) % (2 * math.pi)
                if 8 <= r <= 10 and angle <= math.radians(300):
                    pixels[y * size + x] = 1
                if inside_triangle(px, py):
                    pixels[y * size + x] = 2
        frames.append(pixels)
    return animated_gif(size, palette, frames, 6)


def main(folder):
    dark = os.path.join(folder, "commonDark")
    os.makedirs(dark, exist_ok=True)
    with open(os.path.join(dark, "colorMap.png"), "wb") as out:
        out.write(colour_map_png())
    with open(os.path.join(dark, "loader.gif"), "wb") as out:
        out.write(loader_gif())
    with open(os.path.join(dark, "refresh.gif"), "wb") as out:
        out.write(refresh_gif())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../widgets/bundle"))
