#!/usr/bin/env bash
# dibtool convert against ImageMagick's convert on a 4096 x 4096 8-bit file, in one run:
# 8-bit BMP to RLE8 BMP, and RLE8 BMP to PPM. Prints the medians, their ratios and the RLE8
# sizes next to a greedy encoder's. Needs hyperfine and imagemagick (Debian packages).
# usage: bench/dibtool_bench.sh [BUILD_DIR]   (default build/release, built with the release preset)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
dibtool="$build/tools/dibtool/dibtool"
maker="$build/bench/dibtool_bench_input"
for tool in hyperfine convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "dibtool_bench: $tool is missing (apt-get install hyperfine imagemagick)" >&2
        exit 1
    fi
done
if [ ! -x "$dibtool" ] || [ ! -x "$maker" ]; then
    echo "dibtool_bench: build dibtool and dibtool_bench_input in $build first" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" make "$work/in8.bmp"
"$dibtool" convert "$work/in8.bmp" "$work/rle8.bmp" --rle

hyperfine --warmup 2 --runs "${RUNS:-15}" --export-json "$work/times.json" \
    -n "dibtool 8-bit -> RLE8" "'$dibtool' convert '$work/in8.bmp' '$work/out_dibtool.bmp' --rle" \
    -n "ImageMagick 8-bit -> RLE8" "convert '$work/in8.bmp' -compress RLE '$work/out_magick.bmp'" \
    -n "dibtool RLE8 -> PPM" "'$dibtool' convert '$work/rle8.bmp' '$work/out_dibtool.ppm'" \
    -n "ImageMagick RLE8 -> PPM" "convert '$work/rle8.bmp' '$work/out_magick.ppm'" >/dev/null

cmp -s "$work/out_dibtool.ppm" "$work/out_magick.ppm" && same="identical" || same="DIFFERENT"
python3 - "$work/times.json" "$(stat -c %s "$work/in8.bmp")" "$(stat -c %s "$work/out_dibtool.bmp")" \
    "$(stat -c %s "$work/out_magick.bmp")" "$("$maker" greedy-rle8 "$work/in8.bmp")" "$same" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
raw, ours, magick, greedy, same = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
def median(name): return results[name]["median"] * 1000
print("%-28s %10s" % ("", "median ms"))
for name in results: print("%-28s %10.1f" % (name, median(name)))
for what in ("8-bit -> RLE8", "RLE8 -> PPM"):
    print("%-28s ImageMagick / dibtool = %.2f" % (what, median("ImageMagick " + what) / median("dibtool " + what)))
bits_raw = 4096 * 4096
header = raw - bits_raw
print("RLE8 bits, of the raw %d: dibtool %d (%.1f %%), greedy %d (%.1f %%), ImageMagick %d (%.1f %%)" % (
    bits_raw, ours - header, 100.0 * (ours - header) / bits_raw, greedy, 100.0 * greedy / bits_raw,
    magick - header, 100.0 * (magick - header) / bits_raw))
print("dibtool RLE8 / greedy: %.3f" % ((ours - header) / greedy))
print("PPM output of both tools:", same)
PY
