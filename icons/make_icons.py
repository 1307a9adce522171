#!/usr/bin/env python3
"""Draws Velorin's ghost and writes every icon file the build and the bundles use.

    python3 icons/make_icons.py            # writes next to this script
    python3 icons/make_icons.py OUT_DIR    # writes into OUT_DIR

Standard library only (zlib and struct), so it runs anywhere Python 3 does. The ghost is
built from a few signed-distance shapes (a round head, a flared skirt with a wavy hem, two
eyes) and each pixel's coverage comes from its distance to the edge, which gives clean
anti-aliased edges at every size without supersampling. The output is byte-for-byte
deterministic: no timestamps, fixed compression settings.

Outputs: 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.ico (16, 24, 32, 48, 64
and 256 px, 32-bit RGBA; the small ones as classic DIBs, 256 as PNG) and icon.icns (ic07,
ic08 and ic09 PNG entries: 128, 256 and 512 px).
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- palette (linear 0..1 RGB)

def _hex(code):
    code = code.lstrip("#")
    return tuple(int(code[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


GLOW = _hex("#8b7bff")       # the violet halo, same as the pages' glow colour
RIM = _hex("#7a69f0")        # a slightly deeper violet edge, so the body reads on white
BODY_TOP = _hex("#ffffff")
BODY_BOTTOM = _hex("#d8d0ff")  # soft lavender towards the hem
EYE = _hex("#241d3f")
CHEEK = _hex("#ffb3d1")


# ---------------------------------------------------------------- shapes (design units, y down)
# The design lives in a unit square; (0.5, 0.5) is the centre of the icon.

HEAD_X, HEAD_Y, HEAD_R = 0.5, 0.43, 0.29
HEM_Y = 0.80          # mean height of the wavy hem
HEM_AMP = 0.035       # half the height of a wave
HEM_WAVES = 3         # full bumps across the hem
FLARE = 0.10          # how much wider the skirt gets per unit of height


def _skirt_half_width(y):
    return HEAD_R + FLARE * max(0.0, y - HEAD_Y)


def _hem(x):
    """Height of the hem at x and its slope (for a distance estimate)."""
    half = _skirt_half_width(HEM_Y)
    t = (x - (HEAD_X - half)) / (2.0 * half)       # 0..1 across the hem
    phase = 2.0 * math.pi * HEM_WAVES * t
    # Cusps at the sides and between the bumps; bumps hang down.
    y = HEM_Y - HEM_AMP * math.cos(phase)
    slope = HEM_AMP * math.sin(phase) * 2.0 * math.pi * HEM_WAVES / (2.0 * half)
    return y, slope


def body_distance(x, y):
    """Approximate signed distance to the ghost's outline (negative inside)."""
    head = math.hypot(x - HEAD_X, y - HEAD_Y) - HEAD_R
    if y < HEAD_Y:
        return head
    side = abs(x - HEAD_X) - _skirt_half_width(y)
    side /= math.sqrt(1.0 + FLARE * FLARE)
    hem_y, slope = _hem(x)
    bottom = (y - hem_y) / math.sqrt(1.0 + slope * slope)
    skirt = max(side, bottom, HEAD_Y - y)
    return min(head, skirt)


def ellipse_distance(x, y, cx, cy, rx, ry):
    k = math.hypot((x - cx) / rx, (y - cy) / ry)
    return (k - 1.0) * min(rx, ry)


EYE_Y, EYE_DX, EYE_RX, EYE_RY = 0.45, 0.095, 0.046, 0.066


def eyes_distance(x, y, dx=EYE_DX, ey=EYE_Y, rx=EYE_RX, ry=EYE_RY):
    left = ellipse_distance(x, y, HEAD_X - dx, ey, rx, ry)
    right = ellipse_distance(x, y, HEAD_X + dx, ey, rx, ry)
    return min(left, right)


def sparkle_distance(x, y):
    r = 0.017
    ox, oy = -0.014, -0.024
    left = math.hypot(x - (HEAD_X - EYE_DX + ox), y - (EYE_Y + oy)) - r
    right = math.hypot(x - (HEAD_X + EYE_DX + ox), y - (EYE_Y + oy)) - r
    return min(left, right)


def cheeks_distance(x, y):
    cy = EYE_Y + 0.085
    left = ellipse_distance(x, y, HEAD_X - 0.17, cy, 0.045, 0.025)
    right = ellipse_distance(x, y, HEAD_X + 0.17, cy, 0.045, 0.025)
    return min(left, right)


# ---------------------------------------------------------------- rasteriser

def _coverage(distance, pixel):
    """Area of a pixel covered by the shape, from the distance at its centre."""
    v = 0.5 - distance / pixel
    return 0.0 if v <= 0.0 else 1.0 if v >= 1.0 else v


def _over(dst, color, alpha):
    """Source-over compositing of a straight-alpha colour onto a straight-alpha pixel."""
    if alpha <= 0.0:
        return dst
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    keep = a * (1.0 - alpha)
    return ((color[0] * alpha + r * keep) / out_a,
            (color[1] * alpha + g * keep) / out_a,
            (color[2] * alpha + b * keep) / out_a,
            out_a)


def _style(size):
    """Per-size tuning: small icons drop the halo and details and fill more of the square."""
    if size <= 24:
        return dict(zoom=1.22, glow=0.0, rim_px=1.0, sparkle=False, cheeks=False)
    if size <= 48:
        return dict(zoom=1.12, glow=0.035, rim_px=1.0, sparkle=size >= 48, cheeks=False)
    return dict(zoom=1.0, glow=0.06, rim_px=max(1.2, size / 110.0), sparkle=True, cheeks=True)


def render(size):
    """Returns the ghost as rows of straight-alpha RGBA bytes (top row first)."""
    style = _style(size)
    zoom = style["zoom"]
    pixel = 1.0 / (size * zoom)            # one pixel in design units
    rim = style["rim_px"] * pixel
    glow_reach = style["glow"]
    # Centre the figure vertically: the head top is at 0.14 and the hem bottom at ~0.84.
    shift_y = 0.5 - (HEAD_Y - HEAD_R + HEM_Y + HEM_AMP) / 2.0
    eye = dict(dx=EYE_DX, ey=EYE_Y, rx=EYE_RX, ry=EYE_RY)
    if size <= 24:
        # At icon sizes an eye is one or two pixels wide: centre each eye on a pixel and
        # narrow it so it stays a crisp dark dot instead of a grey smear across the face.
        def snap(design, offset):
            p = ((design + offset - 0.5) * zoom + 0.5) * size
            return ((math.floor(p) + 0.5) / size - 0.5) / zoom + 0.5 - offset
        eye["dx"] = snap(HEAD_X + EYE_DX, 0.0) - HEAD_X
        eye["ey"] = snap(EYE_Y, shift_y)
        eye["rx"] = 0.65 / (size * zoom)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x = 0.5 + ((px + 0.5) / size - 0.5) / zoom
            y = 0.5 + ((py + 0.5) / size - 0.5) / zoom - shift_y
            d = body_distance(x, y)
            c = (0.0, 0.0, 0.0, 0.0)
            if glow_reach > 0.0 and d > -rim:
                outside = max(0.0, d) / glow_reach
                c = _over(c, GLOW, 0.55 * math.exp(-3.0 * outside * outside) * (1.0 - min(1.0, outside)))
            if d < pixel:
                c = _over(c, RIM, _coverage(d, pixel))
                inner = _coverage(d + rim, pixel)
                if inner > 0.0:
                    t = min(1.0, max(0.0, (y - (HEAD_Y - HEAD_R)) / (HEM_Y - (HEAD_Y - HEAD_R))))
                    t = t * t
                    fill = tuple(BODY_TOP[i] + (BODY_BOTTOM[i] - BODY_TOP[i]) * t for i in range(3))
                    c = _over(c, fill, inner)
                if style["cheeks"]:
                    c = _over(c, CHEEK, 0.55 * _coverage(cheeks_distance(x, y), pixel))
                c = _over(c, EYE, _coverage(eyes_distance(x, y, **eye), pixel))
                if style["sparkle"]:
                    c = _over(c, BODY_TOP, 0.9 * _coverage(sparkle_distance(x, y), pixel))
            row += bytes(int(round(max(0.0, min(1.0, v)) * 255.0)) for v in c)
        rows.append(bytes(row))
    return rows


# ---------------------------------------------------------------- file formats

def png_bytes(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)   # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows, size):
    """A 32-bit icon image as Windows stores it: BITMAPINFOHEADER, BGRA bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4          # 1 bit per pixel, rows padded to 32 bits
    mask = bytes(mask_stride * size)                # all zero: the alpha channel decides
    return header + bytes(pixels) + mask


def ico_bytes(images):
    """images: list of (size, encoded image bytes), in the order they should appear."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size               # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + entries + b"".join(data for _, data in images)


def icns_bytes(entries):
    """entries: list of (four-character type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


# ---------------------------------------------------------------- main

def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    cache = {}

    def png(size):
        if size not in cache:
            rows = render(size)
            cache[size] = (rows, png_bytes(rows, size))
        return cache[size]

    def write(name, data):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"wrote {name} ({len(data)} bytes)")

    write("32x32.png", png(32)[1])
    write("128x128.png", png(128)[1])
    write("128x128@2x.png", png(256)[1])

    ico_images = []
    for size in (16, 24, 32, 48, 64):
        ico_images.append((size, dib_bytes(png(size)[0], size)))
    ico_images.append((256, png(256)[1]))  # the large image as PNG keeps the file small
    write("icon.ico", ico_bytes(ico_images))

    write("icon.icns", icns_bytes([(b"ic07", png(128)[1]), (b"ic08", png(256)[1]), (b"ic09", png(512)[1])]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
