#!/usr/bin/env bash
# Writes the BMP test files of the image library's tests, each with the pixels another program reads from
# it: tests/data/bmp/<name>.bmp and <name>.rgb (8-bit red, green, blue, rows from the top).
# Needs ImageMagick and netpbm. Run from anywhere: libraries/image/tools/make_bmp_fixtures.sh
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/bmp"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# A small picture with an odd width, so that every depth pads its rows.
src="$tmp/source.png"
convert rose: -crop 19x11+30+17 +repage "$src"

# im <name> <format prefix> [options...]
im() { local name="$1" prefix="$2"; shift 2; convert "$src" "$@" "$prefix:$out/$name.bmp"; }
pnm() { eval "$2" > "$out/$1.bmp" 2>/dev/null; }

im bmp3-24 BMP3 -type TrueColor
im bmp2-24 BMP2 -type TrueColor
im bmp-24 BMP -type TrueColor
im bmp-32 BMP -alpha on -type TrueColorAlpha
im bmp3-8 BMP3 -colors 200 -type Palette
im bmp2-8 BMP2 -colors 200 -type Palette
im bmp3-4 BMP3 -colors 16 -type Palette
im bmp3-1 BMP3 -monochrome -type Bilevel
im bmp-1 BMP -monochrome -type Bilevel
im bmp3-rle8 BMP3 -colors 200 -type Palette -compress RLE
im bmp-rle8 BMP -colors 200 -type Palette -compress RLE
im bmp-565 BMP -type TrueColor -define bmp:subtype=RGB565
im bmp-555 BMP -type TrueColor -define bmp:subtype=RGB555
pnm ppm-24 "convert '$src' ppm:- | ppmtobmp -bpp 24"
pnm ppm-os2 "convert '$src' ppm:- | ppmtobmp -os2 -bpp 24"
pnm ppm-8 "convert '$src' -colors 200 ppm:- | ppmtobmp -bpp 8"
pnm ppm-4 "convert '$src' -colors 16 ppm:- | ppmtobmp -bpp 4"
pnm ppm-1 "convert '$src' -monochrome ppm:- | ppmtobmp -bpp 1"

# A version 5 header (124 bytes), 24 bits, top-down rows, written by hand.
python3 - "$src" "$out/py-v5.bmp" <<'PY'
import struct, subprocess, sys
rgb = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
w, h = 19, 11
stride = (w * 3 + 3) & ~3
rows = b"".join(b"".join(bytes((rgb[(y * w + x) * 3 + 2], rgb[(y * w + x) * 3 + 1], rgb[(y * w + x) * 3]))
                         for x in range(w)).ljust(stride, b"\0") for y in range(h))
info = struct.pack("<IiiHHIIiiII", 124, w, -h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
info += struct.pack("<IIII", 0, 0, 0, 0) + struct.pack("<I", 0x73524742) + b"\0" * 36
info += b"\0" * 12 + struct.pack("<IIII", 4, 0, 0, 0)
assert len(info) == 124
offset = 14 + len(info)
with open(sys.argv[2], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + rows)
PY

for f in "$out"/*.bmp; do convert "$f" -depth 8 "rgb:${f%.bmp}.rgb"; done
