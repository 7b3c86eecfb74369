#!/usr/bin/env bash
# dibtool convert to 256, 16 and 2 colours beside ImageMagick's convert -colors N, on photo-like
# pictures (bench/make_photos.py), in one run: the mean squared error of each result against
# the 24-bit source, and the median times with their ratios. Undithered, dibtool is set beside
# convert +dither (the same task) and beside plain convert -colors N (which dithers, by
# Riemersma's curve); dithered, beside convert -dither FloydSteinberg. Then the quantizer alone
# on 4096 x 4096 pictures, beside ImageMagick reducing the same pictures, and dibtool's whole
# conversion of them when it reads 24-bit rows that wide.
#
# dibtool runs on one thread, and so does the ImageMagick it is measured against (-limit thread
# 1). Needs hyperfine, imagemagick and Pillow for /usr/bin/python3 (Debian packages).
# usage: bench/quantize_bench.sh [BUILD_DIR]   (default build/release, built with the release
# preset; SIZE=1024 sets the pictures' side, RUNS=5 the runs per command)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
dibtool="$build/tools/dibtool/dibtool"
timer="$build/bench/quantize_time"
size="${SIZE:-1024}"
runs="${RUNS:-5}"
for tool in hyperfine convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "quantize_bench: $tool is missing (apt-get install hyperfine imagemagick)" >&2
        exit 1
    fi
done
if ! /usr/bin/python3 -c "import PIL" 2>/dev/null; then
    echo "quantize_bench: Pillow is missing (apt-get install python3-pil)" >&2
    exit 1
fi
if [ ! -x "$dibtool" ] || [ ! -x "$timer" ]; then
    echo "quantize_bench: build dibtool and quantize_time in $build first" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_photos.py" "$work/in" "$size"
magick="convert -limit thread 1"
images=(gradients noise scene)
colours=(256 16 2)
declare -A bits=([256]=8 [16]=4 [2]=1)

commands=()
for image in "${images[@]}"; do
    for n in "${colours[@]}"; do
        in="$work/in/$image.bmp"
        out="$work/$image-$n"
        commands+=(-n "dibtool $image $n" "'$dibtool' convert '$in' '$out-dibtool.bmp' --bits ${bits[$n]}")
        commands+=(-n "dibtool dither $image $n" "'$dibtool' convert '$in' '$out-dibtool-dither.bmp' --bits ${bits[$n]} --dither")
        commands+=(-n "magick +dither $image $n" "$magick '$in' +dither -colors $n '$out-magick.bmp'")
        commands+=(-n "magick default $image $n" "$magick '$in' -colors $n '$out-magick-default.bmp'")
        commands+=(-n "magick dither $image $n" "$magick '$in' -dither FloydSteinberg -colors $n '$out-magick-dither.bmp'")
    done
done
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" >/dev/null

echo "$size x $size pictures; error = mean squared error per channel against the 24-bit source"
/usr/bin/python3 - "$work" "${images[*]}" "${colours[*]}" <<'PY'
import json, sys
from PIL import Image, ImageChops
work, images, colours = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
times = {r["command"]: r["median"] * 1000 for r in json.load(open(work + "/times.json"))["results"]}
def error(source, result):
    a = Image.open(source).convert("RGB")
    b = Image.open(result).convert("RGB")
    histogram = ImageChops.difference(a, b).histogram()
    squares = sum(histogram[c * 256 + v] * v * v for c in range(3) for v in range(256))
    return squares / (3.0 * a.size[0] * a.size[1]), len(b.getcolors(1 << 24))
print("%-10s %4s | %-36s | %-22s | %-29s | %-29s" % ("", "", "error: dibtool, +dither, default", "dithered: dibtool, FS",
      "ms: dibtool, +dither, ratio", "dithered ms: dibtool, FS, ratio"))
worst = 0.0
for image in images:
    for n in colours:
        base = "%s/%s-%s" % (work, image, n)
        source = "%s/in/%s.bmp" % (work, image)
        ours, ours_colours = error(source, base + "-dibtool.bmp")
        plain, _ = error(source, base + "-magick.bmp")
        default, _ = error(source, base + "-magick-default.bmp")
        ours_d, _ = error(source, base + "-dibtool-dither.bmp")
        theirs_d, _ = error(source, base + "-magick-dither.bmp")
        worst = max(worst, ours / plain, ours_d / theirs_d)
        t = lambda name: times["%s %s %s" % (name, image, n)]
        print("%-10s %4s | %9.2f %9.2f %9.2f (%3d col) | %10.2f %10.2f | %8.1f %8.1f %8.2f x | %8.1f %8.1f %8.2f x" % (
            image, n, ours, plain, default, ours_colours, ours_d, theirs_d,
            t("dibtool"), t("magick +dither"), t("magick +dither") / t("dibtool"),
            t("dibtool dither"), t("magick dither"), t("magick dither") / t("dibtool dither")))
print("largest error ratio dibtool / ImageMagick (undithered against +dither, dithered against FS): %.3f" % worst)
PY

echo
echo "4096 x 4096, 256 colours: the quantizer alone (medians of 5) beside single-threaded ImageMagick"
/usr/bin/python3 "$root/bench/make_photos.py" "$work/big" 4096 ppm
rm -f "$work"/*.bmp
big=()
for image in noise scene; do
    big+=(-n "magick +dither $image" "$magick '$work/big/$image.ppm' +dither -colors 256 -compress RLE '$work/big-magick.bmp'")
    big+=(-n "magick dither $image" "$magick '$work/big/$image.ppm' -dither FloydSteinberg -colors 256 -compress RLE '$work/big-magick.bmp'")
done
# dibtool's whole conversion when its reader takes 24-bit rows of 4096 pixels.
/usr/bin/python3 -c "from PIL import Image; Image.open('$work/big/scene.ppm').save('$work/big/scene.bmp')"
if "$dibtool" info "$work/big/scene.bmp" >/dev/null 2>&1; then
    /usr/bin/python3 -c "from PIL import Image; Image.open('$work/big/noise.ppm').save('$work/big/noise.bmp')"
    for image in noise scene; do
        big+=(-n "dibtool $image" "'$dibtool' convert '$work/big/$image.bmp' '$work/big-dibtool.bmp' --bits 8 --rle")
        big+=(-n "dibtool dither $image" "'$dibtool' convert '$work/big/$image.bmp' '$work/big-dibtool.bmp' --bits 8 --rle --dither")
        big+=(-n "magick bmp +dither $image" "$magick '$work/big/$image.bmp' +dither -colors 256 -compress RLE '$work/big-magick.bmp'")
        big+=(-n "magick bmp dither $image" "$magick '$work/big/$image.bmp' -dither FloydSteinberg -colors 256 -compress RLE '$work/big-magick.bmp'")
    done
else
    echo "(dibtool does not read 24-bit rows of 4096 pixels here: no whole conversion measured)"
fi
hyperfine -N --runs 3 --export-json "$work/big.json" "${big[@]}" >/dev/null
for image in noise scene; do
    echo "$image: $("$timer" "$work/big/$image.ppm" 256)"
done
/usr/bin/python3 - "$work/big.json" <<'PY'
import json, sys
times = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
for name, ms in times.items():
    print("%-32s %9.1f ms" % (name, ms))
for image in ("noise", "scene"):
    for kind, theirs in (("", "magick bmp +dither"), ("dither ", "magick bmp dither")):
        ours = "dibtool %s%s" % (kind, image)
        if ours in times:
            print("%-32s ImageMagick / dibtool = %.2f" % (ours + " -> RLE8", times["%s %s" % (theirs, image)] / times[ours]))
PY
