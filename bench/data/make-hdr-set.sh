#!/usr/bin/env bash
# Makes the high-dynamic-range picture set of the BC6H benchmark: Radiance
# .hdr files of 2048 x 2048 pixels.
#
# - hdr-NAME.hdr: each photo crop of make-photo-set.sh, made linear and
#   lifted by an exposure ramp that runs diagonally from 2^-6 (top left) to
#   2^10 (bottom right), so one picture holds shadows near 1e-5 and lights
#   in the thousands.
# - sky-high.hdr, sky-low.hdr, sky-cloud.hdr: skies with a sun of 5e4 and
#   its glow, clouds and a dark ground; the sun high in a clear sky, low over
#   the horizon, and behind thin cloud.
#
# Usage: bash bench/data/make-hdr-set.sh [OUTPUT_DIR]
# OUTPUT_DIR defaults to $QV_HDR_SET, else ~/.cache/quorvane/hdr-set (outside
# the repository). The photo crops are the ones make-photo-set.sh prints
# (making them if its cache is incomplete); without that script, the PNG
# files in $QV_PHOTO_CACHE, else ~/.cache/quorvane/photos. Files already made
# are kept; the same inputs always give the same bytes. Needs Python 3 with
# Pillow (python3-pil).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quorvane"
out="${1:-${QV_HDR_SET:-$cache/hdr-set}}"
mkdir -p "$out"

python=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" > /dev/null && "$candidate" -c "import PIL" 2> /dev/null; then
    python="$candidate"
    break
  fi
done
if [ -z "$python" ]; then
  echo "make-hdr-set.sh: Python 3 with Pillow is needed (apt-get install python3-pil)" >&2
  exit 1
fi

photos=()
if [ -f "$here/make-photo-set.sh" ]; then
  mapfile -t photos < <(bash "$here/make-photo-set.sh")
else
  for photo in "${QV_PHOTO_CACHE:-$cache/photos}"/*.png; do
    [ -f "$photo" ] && photos+=("$photo")
  done
fi
if [ "${#photos[@]}" -eq 0 ]; then
  echo "make-hdr-set.sh: no photo crops found: making the skies only" >&2
fi

"$python" - "$out" "${photos[@]}" <<'PYTHON'
import glob
import os
import random
import sys

from PIL import Image, ImageMath

out, photos = sys.argv[1], sys.argv[2:]
SIZE = 2048


def ramp(values, vertical=False):
    """A SIZE x SIZE float picture whose columns (or rows) take `values`."""
    line = Image.new("F", (1, SIZE) if vertical else (SIZE, 1))
    line.putdata(values)
    return line.resize((SIZE, SIZE), Image.NEAREST)


def write_hdr(path, rgb):
    """Writes three float pictures as flat RGBE scan lines."""
    r, g, b = rgb
    top = ImageMath.eval("max(max(r, g), b)", r=r, g=g, b=b)
    # 2^e with 2^(e-1) <= top < 2^e, as a sum of the powers of two below top.
    lowest = -32
    scale = ImageMath.eval("a * 0 + %r" % (2.0 ** lowest), a=top)
    for k in range(lowest, 17):
        scale = ImageMath.eval("s + (t >= %r) * %r" % (2.0 ** k, 2.0 ** k), s=scale, t=top)
    exponent = ImageMath.eval("(t >= %r) * 0" % 1.0, t=top)
    for k in range(lowest, 17):
        exponent = ImageMath.eval("e + (t >= %r)" % (2.0 ** k), e=exponent, t=top)
    channels = [
        ImageMath.eval("convert(min(max(c * 256.0 / s, 0.0), 255.0), 'L')", c=c, s=scale) for c in (r, g, b)
    ]
    # Exponent byte: e + 128, 0 for black (below 2^-32).
    e_byte = ImageMath.eval("convert(min(max(e + %d, 0), 255) * (t >= %r), 'L')"
                            % (lowest + 128, 2.0 ** lowest), e=exponent, t=top)
    data = bytearray(Image.merge("RGBA", channels + [e_byte]).tobytes())
    # A flat scan line must not start as a run-length one (2, 2, width).
    for y in range(SIZE):
        at = 4 * SIZE * y
        if data[at] == 2 and data[at + 1] == 2 and data[at + 2] < 128:
            data[at] = 3
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (SIZE, SIZE))
        f.write(data)
    os.replace(tmp, path)


def srgb_to_linear(channel):
    table = []
    for i in range(256):
        v = i / 255.0
        table.append(v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4)
    return channel.point(table, "F")


def lift_photo(src, dst):
    picture = Image.open(src).convert("RGB")
    if picture.size != (SIZE, SIZE):
        picture = picture.resize((SIZE, SIZE), Image.LANCZOS)
    # Stops from -6 to 10 along the diagonal.
    x = ramp([16.0 * i / (2 * SIZE - 2) for i in range(SIZE)])
    y = ramp([16.0 * i / (2 * SIZE - 2) for i in range(SIZE)], vertical=True)
    gain = ImageMath.eval("2.0 ** (a + b - 6.0)", a=x, b=y)
    write_hdr(dst, [ImageMath.eval("c * g", c=srgb_to_linear(c), g=gain) for c in picture.split()])


def smooth_noise(rng, cells):
    """Soft random structure in 0..1: a small random picture enlarged."""
    small = Image.new("L", (cells, cells))
    small.putdata([rng.randrange(256) for _ in range(cells * cells)])
    return small.resize((SIZE, SIZE), Image.BICUBIC).point([i / 255.0 for i in range(256)], "F")


def make_sky(dst, seed, sun_x, sun_y, cloud_cover, warmth):
    rng = random.Random(seed)
    horizon = int(SIZE * 0.78)
    # Height above the horizon, 1 at the top and 0 at it.
    up = ramp([max(horizon - i, 0) / horizon for i in range(SIZE)], vertical=True)
    zenith = (0.25, 0.55, 1.6)
    low = (1.6 + warmth, 1.5, 1.3 - 0.5 * warmth)
    clouds = ImageMath.eval("max(n - %r, 0.0) * %r" % (1.0 - cloud_cover, 1.0 / max(cloud_cover, 1e-3)),
                            n=smooth_noise(rng, 12))
    detail = smooth_noise(rng, 96)
    x = ramp([float(i) for i in range(SIZE)])
    y = ramp([float(i) for i in range(SIZE)], vertical=True)
    d2 = ImageMath.eval("(x - %r) * (x - %r) + (y - %r) * (y - %r)" % (sun_x, sun_x, sun_y, sun_y), x=x, y=y)
    radius = 18.0
    sun = ImageMath.eval("(d < %r) * 5.0e4 + 400.0 / (1.0 + d / %r)" % (radius * radius, 9.0 * radius * radius), d=d2)
    channels = []
    for c in range(3):
        sky = ImageMath.eval("%r + (%r - %r) * u" % (low[c], zenith[c], low[c]), u=up)
        cloud = ImageMath.eval("s * (1.0 - k) + k * (3.0 + 6.0 * t) * %r" % (1.0 - 0.08 * c),
                               s=sky, k=clouds, t=detail)
        lit = ImageMath.eval("c + g * (1.0 - 0.7 * k) * %r" % (1.0 - 0.15 * c * warmth), c=cloud, g=sun, k=clouds)
        ground = ImageMath.eval("(0.02 + 0.05 * t) * %r" % (1.0 - 0.2 * c), t=detail)
        channels.append(ImageMath.eval("l * (u > 0) + gr * (u <= 0)", l=lit, gr=ground, u=up))
    write_hdr(dst, channels)


made = 0
for src in sorted(photos):
    name = os.path.splitext(os.path.basename(src))[0]
    dst = os.path.join(out, "hdr-%s.hdr" % name)
    if not os.path.exists(dst):
        lift_photo(src, dst)
        made += 1
skies = [
    ("sky-high.hdr", 11, SIZE * 0.62, SIZE * 0.18, 0.35, 0.0),
    ("sky-low.hdr", 12, SIZE * 0.30, SIZE * 0.72, 0.25, 0.6),
    ("sky-cloud.hdr", 13, SIZE * 0.50, SIZE * 0.40, 0.75, 0.2),
]
for name, seed, sx, sy, cover, warmth in skies:
    dst = os.path.join(out, name)
    if not os.path.exists(dst):
        make_sky(dst, seed, sx, sy, cover, warmth)
        made += 1
print("make-hdr-set.sh: %d made, %d in %s" % (made, len(glob.glob(os.path.join(out, "*.hdr"))), out))
PYTHON
