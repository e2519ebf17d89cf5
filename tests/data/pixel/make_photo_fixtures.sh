#!/bin/bash
# Makes the small photograph crops the block encoder tests measure quality
# on: 64 x 64 pieces of the benchmarks' photograph set (made or reused by
# bench/data/make-photo-set.sh), from the photographs of Aitzol Berasategi
# (CC-BY-4.0, Debian package lomiri-wallpapers-16.04): running water,
# clouds over rock, a dog's fur at a wooden window, autumn trees.
# Usage: make_photo_fixtures.sh  (writes next to itself)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
photos=$(dirname "$(bash "$here/../../../bench/data/make-photo-set.sh" | head -1)")
crop() {  # photo x y name
  convert "$photos/$1.png" -crop "64x64+$2+$3" +repage -type TrueColor -depth 8 -strip \
    -define png:exclude-chunks=date,time "PNG24:$here/photo_$4.png"
}
crop water-stream 1000 1200 water
crop mountain-clouds 780 560 clouds
crop portrait-dogs 660 660 fur
crop autumn-hills 200 800 trees
