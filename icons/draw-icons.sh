#!/usr/bin/env bash
# Draws the app icon (a sun rising over the tide) as icon.svg and writes 32, 128 and 256 px PNGs
# from it, so the picture at every size is the same drawing.
# Needs ImageMagick 6. Run from anywhere: bash icons/draw-icons.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tide: a sine wave as a path through a point every 4 units.
wave() {  # x0 x1 y amplitude wavelength
  awk -v x0="$1" -v x1="$2" -v y="$3" -v a="$4" -v l="$5" 'BEGIN {
    printf "M%d,%d", x0, y
    for (x = x0 + 4; x <= x1; x += 4) printf " %d,%.1f", x, y - a * sin((x - x0) * 6.2831853 / l)
  }'
}
cat > icon.svg <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
  <rect x="56" y="56" width="912" height="912" rx="200" fill="#1B1B1C" stroke="#3A3A3E" stroke-width="12"/>
  <path d="M268,560 A244,244 0 0 1 756,560 Z" fill="#8E97FF"/>
  <g fill="none" stroke-linecap="round" stroke-linejoin="round">
    <path d="M180,560 H844" stroke="#8E97FF" stroke-width="44"/>
    <path d="$(wave 236 788 690 34 240)" stroke="#EDEDED" stroke-width="34"/>
    <path d="$(wave 326 706 810 28 200)" stroke="#B8B8BD" stroke-width="30"/>
  </g>
</svg>
SVG
# Rendered at 1024 px and scaled down, so the small sizes stay smooth.
convert -background none MSVG:icon.svg "$work/big.png"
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
