#!/usr/bin/env bash
# dibtool convert against ImageMagick's convert on a 4096 x 4096 8-bit file, in one run:
# 8-bit BMP to RLE8 BMP, RLE8 BMP to PPM, and 8-bit BMP to PNG. Prints the medians, their ratios,
# the RLE8 sizes next to a greedy encoder's and the PNG sizes. Then a 4096 x 4096 24-bit
# photo-like file to an RLE8 BMP (dibtool maps to its palette, ImageMagick finds 256 colours of
# its own; neither dithers), to PPM and to PNG; and that photo with a gradient of alpha as an
# RGBA PNG to a 32-bit BMP and back. Needs hyperfine, imagemagick and python3-pil (Debian
# packages). PNG_RUNS sets the runs of the slow PNG encodings (default 5).
#
# dibtool runs on one thread, and so does the ImageMagick it is measured against (-limit thread
# 1); ImageMagick with all its threads is shown beside. Every run writes a new file: the
# previous output is removed before it, outside the time, since replacing an existing file makes
# ext4 allocate its blocks at close, which measures the filesystem (about 100 ms for the 48 MB
# PPM here, for either tool).
# usage: bench/dibtool_bench.sh [BUILD_DIR]   (default build/release, built with the release preset)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
dibtool="$build/tools/dibtool/dibtool"
maker="$build/bench/dibtool_bench_input"
for tool in hyperfine /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "dibtool_bench: $tool is missing (apt-get install hyperfine imagemagick)" >&2
        exit 1
    fi
done
# The real ImageMagick: a convert earlier on PATH may be a wrapper that starts a shell first,
# whose start would be timed as ImageMagick's.
im=""
for candidate in magick convert-im6.q16 convert; do
    if command -v "$candidate" >/dev/null; then
        im="$(command -v "$candidate")"
        break
    fi
done
if [ -z "$im" ]; then
    echo "dibtool_bench: ImageMagick is missing (apt-get install imagemagick)" >&2
    exit 1
fi
if [ ! -x "$dibtool" ] || [ ! -x "$maker" ]; then
    echo "dibtool_bench: build dibtool and dibtool_bench_input in $build first" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" make "$work/in8.bmp"
"$maker" make-photo "$work/photo.bmp"
"$dibtool" convert "$work/in8.bmp" "$work/rle8.bmp" --rle

magick="$im -limit thread 1"
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$work/times.json" \
    --prepare "rm -f '$work/out_dibtool.bmp' '$work/out_magick.bmp' '$work/out_dibtool.ppm' '$work/out_magick.ppm' '$work/out_dibtool.png' '$work/out_magick.png'" \
    -n "dibtool 8-bit -> RLE8" "'$dibtool' convert '$work/in8.bmp' '$work/out_dibtool.bmp' --rle" \
    -n "ImageMagick 8-bit -> RLE8" "$magick '$work/in8.bmp' -compress RLE '$work/out_magick.bmp'" \
    -n "ImageMagick threads 8-bit -> RLE8" "$im '$work/in8.bmp' -compress RLE '$work/out_magick.bmp'" \
    -n "dibtool RLE8 -> PPM" "'$dibtool' convert '$work/rle8.bmp' '$work/out_dibtool.ppm'" \
    -n "ImageMagick RLE8 -> PPM" "$magick '$work/rle8.bmp' '$work/out_magick.ppm'" \
    -n "ImageMagick threads RLE8 -> PPM" "$im '$work/rle8.bmp' '$work/out_magick.ppm'" \
    -n "dibtool 8-bit -> PNG" "'$dibtool' convert '$work/in8.bmp' '$work/out_dibtool.png'" \
    -n "ImageMagick 8-bit -> PNG" "$magick '$work/in8.bmp' '$work/out_magick.png'" \
    -n "ImageMagick threads 8-bit -> PNG" "$im '$work/in8.bmp' '$work/out_magick.png'" >/dev/null

"$dibtool" convert "$work/in8.bmp" "$work/out_dibtool.bmp" --rle
"$dibtool" convert "$work/rle8.bmp" "$work/out_dibtool.ppm"
$magick "$work/in8.bmp" -compress RLE "$work/out_magick.bmp"
$magick "$work/rle8.bmp" "$work/out_magick.ppm"
cmp -s "$work/out_dibtool.ppm" "$work/out_magick.ppm" && same="identical" || same="DIFFERENT"
# The PNG files differ in their bytes; their pixels must not.
"$dibtool" convert "$work/in8.bmp" "$work/out_dibtool.png"
$magick "$work/in8.bmp" "$work/out_magick.png"
"$im" "$work/out_dibtool.png" "$work/png_dibtool.ppm"
"$im" "$work/out_magick.png" "$work/png_magick.ppm"
cmp -s "$work/png_dibtool.ppm" "$work/png_magick.ppm" && png_same="identical" || png_same="DIFFERENT"
python3 - "$work/times.json" "$(stat -c %s "$work/in8.bmp")" "$(stat -c %s "$work/out_dibtool.bmp")" \
    "$(stat -c %s "$work/out_magick.bmp")" "$("$maker" greedy-rle8 "$work/in8.bmp")" "$same" \
    "$(stat -c %s "$work/out_dibtool.png")" "$(stat -c %s "$work/out_magick.png")" "$png_same" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
raw, ours, magick, greedy, same = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
png_ours, png_magick, png_same = int(sys.argv[7]), int(sys.argv[8]), sys.argv[9]
def median(name): return results[name]["median"] * 1000
print("%-34s %10s" % ("", "median ms"))
for name in results: print("%-34s %10.1f" % (name, median(name)))
for what in ("8-bit -> RLE8", "RLE8 -> PPM", "8-bit -> PNG"):
    ours_ms = median("dibtool " + what)
    print("%-28s ImageMagick / dibtool = %.2f (ImageMagick with its threads / dibtool = %.2f)" % (
        what, median("ImageMagick " + what) / ours_ms, median("ImageMagick threads " + what) / ours_ms))
bits_raw = 4096 * 4096
header = raw - bits_raw
print("RLE8 bits, of the raw %d: dibtool %d (%.1f %%), greedy %d (%.1f %%), ImageMagick %d (%.1f %%)" % (
    bits_raw, ours - header, 100.0 * (ours - header) / bits_raw, greedy, 100.0 * greedy / bits_raw,
    magick - header, 100.0 * (magick - header) / bits_raw))
print("dibtool RLE8 / greedy: %.3f" % ((ours - header) / greedy))
print("PPM output of both tools:", same)
print("PNG sizes: dibtool %d, ImageMagick %d (dibtool / ImageMagick = %.2f); their pixels: %s" % (
    png_ours, png_magick, png_ours / png_magick, png_same))
PY

# The photo's palette: dibtool's default one, unless DIBTOOL_PHOTO_FLAGS names another.
photo_flags="${DIBTOOL_PHOTO_FLAGS:---bits 8 --rle}"
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$work/photo_times.json" \
    --prepare "rm -f '$work/out_dibtool.bmp' '$work/out_magick.bmp' '$work/out_dibtool.ppm' '$work/out_magick.ppm'" \
    -n "dibtool photo -> RLE8" "'$dibtool' convert '$work/photo.bmp' '$work/out_dibtool.bmp' $photo_flags" \
    -n "ImageMagick photo -> RLE8" "$magick '$work/photo.bmp' -dither None -colors 256 -compress RLE BMP3:'$work/out_magick.bmp'" \
    -n "ImageMagick threads photo -> RLE8" "$im '$work/photo.bmp' -dither None -colors 256 -compress RLE BMP3:'$work/out_magick.bmp'" \
    -n "dibtool photo -> PPM" "'$dibtool' convert '$work/photo.bmp' '$work/out_dibtool.ppm'" \
    -n "ImageMagick photo -> PPM" "$magick '$work/photo.bmp' '$work/out_magick.ppm'" \
    -n "ImageMagick threads photo -> PPM" "$im '$work/photo.bmp' '$work/out_magick.ppm'" >/dev/null

# shellcheck disable=SC2086  # the flags are words of their own
"$dibtool" convert "$work/photo.bmp" "$work/out_dibtool.bmp" $photo_flags
"$dibtool" convert "$work/photo.bmp" "$work/out_dibtool.ppm"
$magick "$work/photo.bmp" "$work/out_magick.ppm"
cmp -s "$work/out_dibtool.ppm" "$work/out_magick.ppm" && same="identical" || same="DIFFERENT"
python3 - "$work/photo_times.json" "$(stat -c %s "$work/out_dibtool.bmp")" "$same" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
rle8, same = int(sys.argv[2]), sys.argv[3]
def median(name): return results[name]["median"] * 1000
print()
print("%-34s %10s" % ("4096 x 4096 24-bit photo", "median ms"))
for name in results: print("%-34s %10.1f" % (name, median(name)))
for what in ("photo -> RLE8", "photo -> PPM"):
    ours_ms = median("dibtool " + what)
    print("%-28s ImageMagick / dibtool = %.2f (ImageMagick with its threads / dibtool = %.2f)" % (
        what, median("ImageMagick " + what) / ours_ms, median("ImageMagick threads " + what) / ours_ms))
print("Goal: at least 3 x single-threaded ImageMagick in both. dibtool's RLE8 file: %d bytes" % rle8)
print("PPM output of both tools:", same)
PY

# Alpha end to end, and PNG output of the photo: the RGBA PNG is Pillow's (the photo with a
# vertical gradient of alpha), each tool's 32-bit BMP made from it, each BMP back to PNG.
/usr/bin/python3 - "$work/photo.bmp" "$work/rgba.png" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGBA")
image.putalpha(Image.linear_gradient("L").resize(image.size))
image.save(sys.argv[2])
PY
"$dibtool" convert "$work/rgba.png" "$work/rgba_dibtool.bmp"
$magick "$work/rgba.png" "$work/rgba_magick.bmp"
hyperfine -N --warmup 1 --runs "${PNG_RUNS:-5}" --export-json "$work/alpha_times.json" \
    --prepare "rm -f '$work/out_dibtool.bmp' '$work/out_magick.bmp' '$work/out_dibtool.png' '$work/out_magick.png'" \
    -n "dibtool photo -> PNG" "'$dibtool' convert '$work/photo.bmp' '$work/out_dibtool.png'" \
    -n "ImageMagick photo -> PNG" "$magick '$work/photo.bmp' '$work/out_magick.png'" \
    -n "dibtool RGBA PNG -> 32-bit BMP" "'$dibtool' convert '$work/rgba.png' '$work/out_dibtool.bmp'" \
    -n "ImageMagick RGBA PNG -> 32-bit BMP" "$magick '$work/rgba.png' '$work/out_magick.bmp'" \
    -n "dibtool 32-bit BMP -> RGBA PNG" "'$dibtool' convert '$work/rgba_dibtool.bmp' '$work/out_dibtool.png'" \
    -n "ImageMagick 32-bit BMP -> RGBA PNG" "$magick '$work/rgba_magick.bmp' '$work/out_magick.png'" >/dev/null

"$dibtool" convert "$work/photo.bmp" "$work/photo_dibtool.png"
$magick "$work/photo.bmp" "$work/photo_magick.png"
"$dibtool" convert "$work/rgba_dibtool.bmp" "$work/rgba_dibtool.png"
$magick "$work/rgba_magick.bmp" "$work/rgba_magick.png"
# The round trip keeps every pixel and its alpha.
"$im" "$work/rgba.png" "$work/rgba_in.pam"
"$im" "$work/rgba_dibtool.png" "$work/rgba_out.pam"
cmp -s "$work/rgba_in.pam" "$work/rgba_out.pam" && kept="kept" || kept="CHANGED"
python3 - "$work/alpha_times.json" "$(stat -c %s "$work/photo_dibtool.png")" "$(stat -c %s "$work/photo_magick.png")" \
    "$(stat -c %s "$work/rgba_dibtool.png")" "$(stat -c %s "$work/rgba_magick.png")" "$kept" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
photo_ours, photo_magick, rgba_ours, rgba_magick, kept = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
def median(name): return results[name]["median"] * 1000
print()
print("%-38s %10s" % ("PNG and alpha", "median ms"))
for name in results: print("%-38s %10.1f" % (name, median(name)))
print("photo -> PNG: ImageMagick / dibtool = %.2f (goal: at least 2)" % (
    median("ImageMagick photo -> PNG") / median("dibtool photo -> PNG")))
trip = ("RGBA PNG -> 32-bit BMP", "32-bit BMP -> RGBA PNG")
ours = sum(median("dibtool " + step) for step in trip)
theirs = sum(median("ImageMagick " + step) for step in trip)
print("RGBA PNG -> 32-bit BMP -> PNG: ImageMagick / dibtool = %.2f (goal: at least 3)" % (theirs / ours))
print("PNG sizes: photo dibtool %d, ImageMagick %d (%.3f); RGBA dibtool %d, ImageMagick %d (%.3f)" % (
    photo_ours, photo_magick, photo_ours / photo_magick, rgba_ours, rgba_magick, rgba_ours / rgba_magick))
print("Pixels and alpha through the round trip:", kept)
PY
