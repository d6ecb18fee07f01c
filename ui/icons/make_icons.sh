#!/bin/sh
# Regenerates the committed PNG and ICO files from zorvane.svg.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils); the build does not.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "zorvane-$size.png" zorvane.svg
done
# 16 to 48 as 32-bit bitmaps, 256 stored as PNG.
icotool --create --output zorvane.ico \
  zorvane-16.png zorvane-24.png zorvane-32.png zorvane-48.png --raw=zorvane-256.png
