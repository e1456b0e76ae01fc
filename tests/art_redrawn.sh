#!/bin/sh
# Draws the art afresh into a temporary folder and compares it byte for byte with art/; every
# picture in art/ must be among those drawn.
set -eu
source=$1
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
python3 "$source/tools/drawart.py" "$fresh"
status=0
for file in "$fresh"/*; do
  cmp "$file" "$source/art/$(basename "$file")" || status=1
done
for file in "$source"/art/*.bmp "$source"/art/*.jpg "$source"/art/*.ico; do
  [ -f "$fresh/$(basename "$file")" ] || { echo "drawart.py no longer draws $(basename "$file")"; status=1; }
done
exit $status
