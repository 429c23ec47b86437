#!/usr/bin/env bash
# Draws the app icon (a sun rising over the tide) and writes 32, 128 and 256 px PNGs.
# Needs ImageMagick 6. Run from anywhere: bash icons/draw-icons.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Drawn at 1024 px and scaled down, so the small sizes stay smooth.
cat > "$work/icon.mvg" <<'MVG'
viewbox 0 0 1024 1024
fill '#1B1B1C' stroke '#3A3A3E' stroke-width 12
roundrectangle 56,56 968,968 200,200
stroke none fill '#8E97FF'
circle 512,560 512,316
fill '#1B1B1C'
rectangle 80,560 944,940
fill transparent stroke '#8E97FF' stroke-width 44 stroke-linecap round
line 180,560 844,560
MVG
# The tide: two sine waves as short round-capped segments.
wave() {  # colour width x0 x1 y amplitude wavelength
  awk -v c="$1" -v w="$2" -v x0="$3" -v x1="$4" -v y="$5" -v a="$6" -v l="$7" 'BEGIN {
    printf "stroke \047%s\047 stroke-width %s\n", c, w
    px = x0; py = y
    for (x = x0 + 4; x <= x1; x += 4) { ny = y - a * sin((x - x0) * 6.2831853 / l); printf "line %d,%d %d,%d\n", px, py, x, ny; px = x; py = ny }
  }'
}
wave '#EDEDED' 34 236 788 690 34 240 >> "$work/icon.mvg"
wave '#B8B8BD' 30 326 706 810 28 200 >> "$work/icon.mvg"
convert -size 1024x1024 xc:none -draw "$(cat "$work/icon.mvg")" "$work/big.png"
for size in 256 128 32; do
  convert "$work/big.png" -filter Lanczos -resize ${size}x${size} -depth 8 -strip "${size}x${size}.png"
done
# The Windows icon file: the three PNGs as they are, in one .ico.
python3 - <<'PY'
import struct
sizes = [32, 128, 256]
data = [open(f'{s}x{s}.png', 'rb').read() for s in sizes]
out, offset = struct.pack('<HHH', 0, 1, len(sizes)), 6 + 16 * len(sizes)
for s, d in zip(sizes, data):
    out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(d), offset)
    offset += len(d)
open('tidewick.ico', 'wb').write(out + b''.join(data))
PY
