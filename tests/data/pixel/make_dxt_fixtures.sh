#!/bin/sh
# Makes the DXT test files in this folder with independent tools: Pillow draws
# the source picture, nvcompress (Debian's libnvtt-bin) and ImageMagick write
# it as DXT1, DXT3 and DXT5 files. The tests decode the blocks with libsquish
# as the reference.
# Usage: make_dxt_fixtures.sh  (run from anywhere; writes next to itself)
set -eu
cd "$(dirname "$0")"
CONVERT=${CONVERT:-convert}
PYTHON=${PYTHON:-python3}

# 37 x 23: odd sizes leave partial blocks at the right and bottom edges.
$PYTHON - <<'PY'
from PIL import Image
import math
w, h = 37, 23
im = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        r = int(127.5 + 127.5 * math.sin(x * 0.21 + y * 0.05))
        g = int(127.5 + 127.5 * math.cos(y * 0.27 - x * 0.03))
        b = (x * 5 + y * 9) % 256
        a = 255 if (x // 6 + y // 6) % 3 else (x * 13 + y * 5) % 256
        im.putpixel((x, y), (r, g, b, a))
im.save("source.png")
PY

nvcompress -silent -nomips -bc1 source.png nv_dxt1.dds
nvcompress -silent -nomips -bc1a source.png nv_dxt1a.dds
nvcompress -silent -nomips -bc2 source.png nv_dxt3.dds
nvcompress -silent -bc3 source.png nv_dxt5_mips.dds
$CONVERT source.png -define dds:compression=dxt1 -define dds:mipmaps=0 im_dxt1.dds
$CONVERT source.png -define dds:compression=dxt5 -define dds:mipmaps=0 im_dxt5.dds
