#!/usr/bin/python3
"""Draws the panel's knob: a black bakelite knob seen from straight above.

A smooth domed cap sits inside a skirt with a ring of rectangular notches, on a thin
grey metal edge. The knob is modelled as a height field and lit like a physical object
(soft light from the top left, gloss on the bakelite, a brighter sheen on the metal,
shadows where the cap and the notches shade the skirt). There is no pointer: the
look-and-feel draws one on top.

Usage: /usr/bin/python3 Resources/make_knob.py [output.png]
Needs only numpy; the PNG is written with zlib and struct.
"""

import struct
import sys
import zlib
from pathlib import Path

import numpy as np

SIDE = 1254                   # square image, pixels
DISC_DIAMETER = 948           # about three quarters of the side
CENTRE = (627.0, 614.0)       # centred horizontally, 13 px above the middle
SUPERSAMPLE = 2               # rendered at twice the size, then averaged down

NOTCH_COUNT = 30
NOTCH_INNER, NOTCH_OUTER = 0.70, 0.915   # radial extent of a notch, in disc radii
NOTCH_HALF_WIDTH = 0.03
NOTCH_DEPTH = 0.03

CAP_RADIUS = 0.60
GROOVE_RADIUS = 0.635
SKIRT_RADIUS = 0.955

LIGHT = np.array ([-0.40, -0.50, 1.10])  # towards the light: up-left and above
LIGHT /= np.linalg.norm (LIGHT)


def smoothstep (edge0, edge1, x):
    t = np.clip ((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def rounded_edge (distance_inside, width):
    """Quarter-circle shoulder: 0 at the edge, 1 once `width` inside it."""
    t = np.clip (distance_inside / width, 0.0, 1.0)
    return np.sqrt (1.0 - (1.0 - t) ** 2)


def box_blur (a, radius):
    """Separable box blur, used to soften the height field's kinks."""
    if radius < 1:
        return a
    size = 2 * radius + 1
    for axis in (0, 1):
        padded = np.pad (a, [(radius, radius) if i == axis else (0, 0) for i in range (2)], mode="edge")
        c = np.cumsum (padded, axis=axis, dtype=np.float64)
        c = np.concatenate ([np.zeros_like (np.take (c, [0], axis=axis)), c], axis=axis)
        a = ((np.take (c, np.arange (size, c.shape[axis]), axis=axis)
              - np.take (c, np.arange (0, c.shape[axis] - size), axis=axis)) / size).astype (np.float32)
    return a


def render (side, diameter, centre):
    n = side * SUPERSAMPLE
    radius_px = diameter / 2.0 * SUPERSAMPLE
    pixel = 1.0 / radius_px                                   # one sample, in disc radii

    coords = (np.arange (n, dtype=np.float32) + 0.5) / SUPERSAMPLE
    x = ((coords - centre[0]) / (diameter / 2.0))[None, :]
    y = ((coords - centre[1]) / (diameter / 2.0))[:, None]
    r = np.sqrt (x * x + y * y)
    theta = np.arctan2 (x, -y)                               # 0 up, clockwise

    # Height field, in disc radii.
    bead = 0.028 * rounded_edge (np.minimum (r - (SKIRT_RADIUS - 0.01), 1.0 - r), 0.02)
    skirt = (0.07 + 0.06 * (SKIRT_RADIUS - r) / (SKIRT_RADIUS - GROOVE_RADIUS)) \
            * rounded_edge (SKIRT_RADIUS - r, 0.035)

    step = 2.0 * np.pi / NOTCH_COUNT
    local = theta - step * np.round (theta / step)
    along, across = r * np.cos (local), np.abs (r * np.sin (local))
    soft = 0.012
    notch = smoothstep (NOTCH_HALF_WIDTH + soft, NOTCH_HALF_WIDTH - soft, across) \
            * smoothstep (NOTCH_INNER - soft, NOTCH_INNER + soft, along) \
            * smoothstep (NOTCH_OUTER + soft, NOTCH_OUTER - soft, along)
    skirt = skirt - NOTCH_DEPTH * notch

    groove = smoothstep (GROOVE_RADIUS, GROOVE_RADIUS - 0.012, r) * 0.012
    cap_dome = 0.20 + 0.11 * (1.0 - (r / CAP_RADIUS) ** 2)
    cap = np.maximum (cap_dome * rounded_edge (CAP_RADIUS - r, 0.05), 0.0)

    height = np.where (r < CAP_RADIUS, np.maximum (cap, skirt - groove), skirt - groove)
    height = np.maximum (height, bead)
    height = box_blur (box_blur (height.astype (np.float32), SUPERSAMPLE), SUPERSAMPLE)

    dy, dx = np.gradient (height, pixel)
    normal = np.stack ([-dx, -dy, np.ones_like (dx)], axis=-1)
    normal /= np.linalg.norm (normal, axis=-1, keepdims=True)

    diffuse = np.clip (normal @ LIGHT, 0.0, None)
    half = LIGHT + np.array ([0.0, 0.0, 1.0])
    half /= np.linalg.norm (half)
    n_dot_h = np.clip (normal @ half, 0.0, None)
    facing = normal[..., 2]

    # Shadows the light casts: the cap on the skirt, the skirt on the metal edge.
    shift = (np.array ([0.035, 0.045]) * radius_px).astype (int)
    cap_mask = (r < CAP_RADIUS).astype (np.float32)
    skirt_mask = (r < SKIRT_RADIUS).astype (np.float32)

    def cast (mask):
        moved = np.roll (np.roll (mask, shift[1], axis=0), shift[0], axis=1)
        return box_blur (box_blur (moved, int (0.03 * radius_px)), int (0.03 * radius_px))

    shadow = 1.0 - 0.55 * cast (cap_mask) * (1.0 - cap_mask)
    shadow *= 1.0 - 0.5 * cast (skirt_mask) * (1.0 - skirt_mask)
    occlusion = 1.0 - 0.45 * notch                            # the notch floors see less sky

    is_metal = smoothstep (SKIRT_RADIUS - 0.004, SKIRT_RADIUS + 0.004, r)[..., None]

    bakelite = np.array ([0.0060, 0.0054, 0.0049])
    bakelite_light = bakelite * (0.35 + 1.8 * diffuse[..., None]) * (shadow * occlusion)[..., None]
    bakelite_light += (0.45 * n_dot_h ** 600 + 0.16 * n_dot_h ** 90 + 0.03 * n_dot_h ** 45 + 0.002 * n_dot_h ** 4)[..., None] \
                      * (shadow * occlusion)[..., None] * np.array ([1.0, 0.98, 0.95])
    # Glossy plastic mirrors a dim room: a faint sheen on surfaces turned towards the viewer's top.
    bakelite_light += (0.012 * smoothstep (0.3, -0.8, y) * facing ** 8)[..., None]

    metal = np.array ([0.20, 0.21, 0.22])
    metal_light = metal * (0.25 + 1.1 * diffuse[..., None]) * shadow[..., None]
    metal_light += (0.55 * n_dot_h ** 24)[..., None] * shadow[..., None]

    colour = bakelite_light * (1.0 - is_metal) + metal_light * is_metal
    colour = np.clip (colour, 0.0, 1.0) ** (1.0 / 2.2)        # linear light to display values

    coverage = np.clip ((1.0 - r) / pixel + 0.5, 0.0, 1.0)

    # A faint drop shadow below right of the knob, kept at alpha 8 or less.
    sx, sy = x - 0.02, y - 0.03
    outside = np.sqrt (sx * sx + sy * sy) - 1.0
    shadow_alpha = 8.0 / 255.0 * np.exp (-np.clip (outside, 0.0, None) / 0.035) * (outside > -1.0)

    alpha = coverage + (1.0 - coverage) * shadow_alpha
    premultiplied = colour * coverage[..., None]

    def downsample (a):
        shape = (side, SUPERSAMPLE, side, SUPERSAMPLE) + a.shape[2:]
        return a.reshape (shape).mean (axis=(1, 3))

    # The panel shows the knob 8 to 11 times smaller and samples it without averaging, so
    # detail finer than a few pixels would only shimmer there. The colour is softened, weighted
    # by coverage so that the rim keeps its own colour; the outline itself stays crisp.
    alpha = downsample (alpha).astype (np.float32)
    premultiplied = downsample (premultiplied).astype (np.float32)
    def soften (a):
        return box_blur (box_blur (a, 3), 3)

    weight = soften (alpha)
    straight = np.stack ([soften (premultiplied[..., i]) for i in range (3)], axis=-1) \
               / np.maximum (weight, 1e-6)[..., None]

    rgba = np.concatenate ([straight, alpha[..., None]], axis=-1)
    return np.round (np.clip (rgba, 0.0, 1.0) * 255.0).astype (np.uint8)


def filtered_rows (image):
    """Each row with the PNG filter (None, Sub, Up, Average or Paeth) that packs it best."""
    raw = image.reshape (image.shape[0], -1).astype (np.int16)
    left = np.zeros_like (raw)
    left[:, 4:] = raw[:, :-4]
    up = np.zeros_like (raw)
    up[1:] = raw[:-1]
    up_left = np.zeros_like (raw)
    up_left[1:, 4:] = raw[:-1, :-4]

    p = left + up - up_left
    pa, pb, pc = np.abs (p - left), np.abs (p - up), np.abs (p - up_left)
    paeth = np.where ((pa <= pb) & (pa <= pc), left, np.where (pb <= pc, up, up_left))

    candidates = [raw, raw - left, raw - up, raw - (left + up) // 2, raw - paeth]
    candidates = [(c % 256).astype (np.uint8) for c in candidates]
    cost = np.stack ([np.abs (c.astype (np.int8).astype (np.int32)).sum (axis=1) for c in candidates])
    best = cost.argmin (axis=0)

    rows = bytearray()
    for i, kind in enumerate (best):
        rows.append (int (kind))
        rows += candidates[kind][i].tobytes()
    return bytes (rows)


def write_png (path, image):
    def chunk (kind, data):
        return struct.pack (">I", len (data)) + kind + data + struct.pack (">I", zlib.crc32 (kind + data) & 0xFFFFFFFF)

    height, width = image.shape[:2]
    header = struct.pack (">IIBBBBB", width, height, 8, 6, 0, 0, 0)   # 8 bit RGBA, not interlaced
    body = zlib.compress (filtered_rows (image), 9)
    Path (path).write_bytes (b"\x89PNG\r\n\x1a\n" + chunk (b"IHDR", header) + chunk (b"IDAT", body) + chunk (b"IEND", b""))


if __name__ == "__main__":
    output = sys.argv[1] if len (sys.argv) > 1 else Path (__file__).with_name ("tavikpre_bakelite_knob_v1.png")
    write_png (output, render (SIDE, DISC_DIAMETER, CENTRE))
