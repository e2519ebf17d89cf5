#!/bin/bash
# Makes the benchmarks' photograph set: 2048 x 2048 crops of real photographs taken from Debian's
# photographic wallpaper packages, written as 8-bit RGB PNG files. The packages are downloaded (not
# installed) into a temporary folder at pinned versions, so every machine cuts the same pixels.
# The set is cached in ${QV_PHOTO_CACHE:-$HOME/.cache/quorvane/photos} and reused when complete.
# Prints the path of every photo of the set, one a line, on standard output.
# Needs apt-get, dpkg-deb and ImageMagick's convert.
set -euo pipefail

cache=${QV_PHOTO_CACHE:-$HOME/.cache/quorvane/photos}

# name  package  version  file in the package  crop offset x  y  (what the crop shows)
photos=(
  "bark-nuthatch     lomiri-wallpapers-20.04 20.04.0-2 usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg          1500  700"  # bark, a bird, soft background
  "foliage-fig       lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/Dragonfly_by_Bolly.jpg                1100  400"  # leaves against a blue sky
  "sky-bridge        lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg        1200    0"  # sky gradient, thin cables, clouds
  "portrait-dogs     lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg         4  200"  # two faces at a window, fur, wood
  "water-stream      lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/life_by_Aitzol_Berasategi.jpg          520    0"  # running water, moss, rocks
  "mountain-clouds   lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg 600    0"  # clouds, rock, snow, grass
  "dandelion-bokeh   lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg   300  500"  # fine seed heads, blurred lights
  "sunset-sun        lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg       1100  200"  # the sun in a sky, dark ground
  "fabric-room       lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/Wine_by_Jakkub_Mede.jpg                256 1700"  # a cloth seat, a drum skin, wood
  "night-sea         lomiri-wallpapers-20.04 20.04.0-2 usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg            1024 1024"  # night sky with stars over water
  "autumn-hills      lomiri-wallpapers-16.04 20.04.0-2 usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg       0    0"  # autumn trees, grass, sky
)

paths=()
missing=0
for row in "${photos[@]}"; do
  read -r name _ <<<"$row"
  paths+=("$cache/$name.png")
  [[ -s "$cache/$name.png" ]] || missing=1
done

if (( missing )); then
  for tool in apt-get dpkg-deb convert; do
    command -v "$tool" >/dev/null || { echo "make-photo-set: $tool is needed" >&2; exit 1; }
  done
  mkdir -p "$cache"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  declare -A fetched=()
  for row in "${photos[@]}"; do
    read -r name package version file x y <<<"$row"
    out="$cache/$name.png"
    [[ -s "$out" ]] && continue
    if [[ -z "${fetched[$package]:-}" ]]; then
      echo "make-photo-set: downloading $package $version" >&2
      (cd "$work" && apt-get download -q "$package=$version" >&2) || {
        echo "make-photo-set: cannot download $package=$version (run apt-get update first?)" >&2; exit 1; }
      dpkg-deb -x "$work/${package}_${version}_all.deb" "$work/root"
      fetched[$package]=1
    fi
    [[ -f "$work/root/$file" ]] || { echo "make-photo-set: $file is not in $package" >&2; exit 1; }
    # Written to a temporary name first so an interrupted run never leaves a partial photo in the cache.
    convert "$work/root/$file" -auto-orient -crop "2048x2048+$x+$y" +repage -colorspace sRGB -type TrueColor \
      -depth 8 -strip -define png:exclude-chunks=date,time "PNG24:$out.part"
    size=$(identify -format '%wx%h' "$out.part")
    [[ "$size" == 2048x2048 ]] || { echo "make-photo-set: $name came out $size" >&2; rm -f "$out.part"; exit 1; }
    mv "$out.part" "$out"
  done
fi

printf '%s\n' "${paths[@]}"
