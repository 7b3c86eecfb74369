"""Converts every file of the BMP suite's g/, q/ and b/ folders with dibtool and with each peer
that is installed (ImageMagick, Pillow, netpbm), judges each output against the renderings the
suite's bmpsuite.html names for the file, prints how many each tool read and matched, and fails
unless dibtool matches every good file, matches more questionable files than any peer and
survives every bad file.
Usage: suite_peers.py DIBTOOL SUITE_DIR"""
import concurrent.futures
import html
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The rendering dibtool must give for each good and questionable file, and for a bad file the
# suite gives one: one of those the suite names for it, or None where dibtool gives none of them (the comment says what it gives).
# Undefined pixels of a run-length stream take colour 0 (the "-0" renderings); a file with
# pixels of another shape than its pixel grid is read as the grid ("-e"); the embedded JPEG is
# compared with the suite's JPEG as Pillow (or ImageMagick) decodes it.
DIBTOOL_RENDERINGS = {
    "g/pal1.bmp": "pal1.png",
    "g/pal1bg.bmp": "pal1bg.png",
    "g/pal1wb.bmp": "pal1.png",
    "g/pal4.bmp": "pal4.png",
    "g/pal4gs.bmp": "pal4gs.png",
    "g/pal4rle.bmp": "pal4.png",
    "g/pal8-0.bmp": "pal8.png",
    "g/pal8.bmp": "pal8.png",
    "g/pal8gs.bmp": "pal8gs.png",
    "g/pal8nonsquare.bmp": "pal8nonsquare-e.png",
    "g/pal8os2.bmp": "pal8.png",
    "g/pal8rle.bmp": "pal8.png",
    "g/pal8topdown.bmp": "pal8.png",
    "g/pal8v4.bmp": "pal8.png",
    "g/pal8v5.bmp": "pal8.png",
    "g/pal8w124.bmp": "pal8w124.png",
    "g/pal8w125.bmp": "pal8w125.png",
    "g/pal8w126.bmp": "pal8w126.png",
    "g/rgb16-565.bmp": "rgb16-565.png",
    "g/rgb16-565pal.bmp": "rgb16-565.png",
    "g/rgb16.bmp": "rgb16.png",
    "g/rgb16bfdef.bmp": "rgb16.png",
    "g/rgb24.bmp": "rgb24.png",
    "g/rgb24pal.bmp": "rgb24.png",
    "g/rgb32.bmp": "rgb24.png",
    "g/rgb32bf.bmp": "rgb24.png",
    "g/rgb32bfdef.bmp": "rgb24.png",
    "q/pal1huffmsb.bmp": "pal1.png",
    "q/pal1p1.bmp": "pal1p1.png",
    "q/pal2.bmp": "pal2.png",
    "q/pal2color.bmp": "pal2color.png",
    "q/pal4rlecut.bmp": "pal4rlecut-0.png",
    "q/pal4rletrns.bmp": "pal4rletrns-0.png",
    "q/pal8offs.bmp": "pal8.png",
    "q/pal8os2-hs.bmp": "pal8.png",
    "q/pal8os2-sz.bmp": "pal8.png",
    "q/pal8os2sp.bmp": "pal8.png",
    "q/pal8os2v2-16.bmp": "pal8.png",
    "q/pal8os2v2-40sz.bmp": "pal8.png",
    "q/pal8os2v2-sz.bmp": "pal8.png",
    "q/pal8os2v2.bmp": "pal8.png",
    "q/pal8oversizepal.bmp": "pal8.png",
    "q/pal8rlecut.bmp": "pal8rlecut-0.png",
    "q/pal8rletrns.bmp": "pal8rletrns-0.png",
    "q/rgb16-231.bmp": "rgb16-231.png",
    "q/rgb16-3103.bmp": "rgb16-3103.png",
    "q/rgb16faketrns.bmp": "rgb16.png",
    "q/rgb24jpeg.bmp": "rgb24.jpg",
    "q/rgb24largepal.bmp": "rgb24.png",
    "q/rgb24lprof.bmp": "rgb24.png",
    "q/rgb24png.bmp": "rgb24.png",
    "q/rgb24prof.bmp": "rgb24.png",
    # The stored pixels, red and green swapped; the rendering has the embedded profile applied.
    "q/rgb24prof2.bmp": None,
    "q/rgb24rle24.bmp": "pal8.png",
    # 11-bit red and green: 128 pixels hold a level the rendering's 8-bit source rounds otherwise.
    "q/rgb32-111110.bmp": None,
    "q/rgb32-7187.bmp": "rgb32-7187.png",
    "q/rgb32-xbgr.bmp": "rgb24.png",
    "q/rgb32fakealpha.bmp": "rgb24.png",
    "q/rgb32h52.bmp": "rgb24.png",
    "q/rgba16-1924.bmp": "rgba16-1924.png",
    "q/rgba16-4444.bmp": "rgba16-4444.png",
    "q/rgba16-5551.bmp": "rgba16-5551.png",
    "q/rgba32-1.bmp": "rgba32.png",
    "q/rgba32-1010102.bmp": "rgba32-1010102.png",
    "q/rgba32-2.bmp": "rgba32.png",
    "q/rgba32-61754.bmp": "rgba32-61754.png",
    "q/rgba32-81284.bmp": "rgba32-81284.png",
    "q/rgba32abf.bmp": "rgba32.png",
    "q/rgba32h56.bmp": "rgba32.png",
    "q/rgba64.bmp": "rgba32.png",
    # The one bad file the suite gives a rendering: its blue mask is empty.
    "b/rgb16-880.bmp": "rgb16-880.png",
}

RULE = """An output matches a rendering when it has the rendering's width and height and every pixel
agrees: red, green and blue wherever the rendering's pixel is not fully transparent (a fully
transparent pixel has no colour to compare), and alpha everywhere when the output has alpha (a
rendering without alpha counts as opaque). An output without alpha is compared on colour alone.
16-bit samples are rounded to 8 bits; nothing else is tolerated. Each file is shown with the
rendering each tool's output matches, "~" before it when only within one level of every sample
(not counted as a match), "other" when it matches none, "refused" when there is no output."""


SANITIZER_REPORT = r"Sanitizer|runtime error:"

# Exit code for CTest's skip: the suite is not beside the checkout.
SKIPPED = 77


class Image:
    """Pixels as 8-bit RGBA rows, top row first, and whether the file held alpha."""

    def __init__(self, width, height, rgba, has_alpha):
        self.width, self.height, self.rgba, self.has_alpha = width, height, rgba, has_alpha


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def to_8bit(value, maxval):
    return value if maxval == 255 else (value * 255 + maxval // 2) // maxval


def read_png(path):
    """A non-interlaced PNG of any colour type and depth; None when it is not one."""
    data = read_bytes(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, chunks, idat = 8, {}, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IDAT":
            idat += body
        else:
            chunks.setdefault(kind, body)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if interlace:
        return None
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = channels * depth
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        rows.append(unfilter(line[0], bytearray(line[1:]), previous, step))
        previous = rows[-1]
    palette = chunks.get(b"PLTE", b"")
    trns = chunks.get(b"tRNS")
    alphas = bytearray(trns or b"") + b"\xff" * 256
    maxval = (1 << depth) - 1
    rgba = bytearray()
    for row in rows:
        samples = unpack_samples(row, depth, width * channels)
        for x in range(width):
            pixel = samples[x * channels:(x + 1) * channels]
            if colour == 3:
                index = pixel[0]
                rgba += palette[3 * index:3 * index + 3] + bytes([alphas[index]])
                continue
            transparent = trns is not None and tuple(pixel) == struct.unpack(">" + "H" * channels, trns)
            levels = [to_8bit(v, maxval) for v in pixel]
            if channels <= 2:
                levels = levels[:1] * 3 + levels[1:]
            if len(levels) == 3:
                levels.append(0 if transparent else 255)
            rgba += bytes(levels)
    return Image(width, height, bytes(rgba), colour in (4, 6) or trns is not None)


def unfilter(kind, line, previous, step):
    for i in range(len(line)):
        left = line[i - step] if i >= step else 0
        up = previous[i]
        corner = previous[i - step] if i >= step else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            estimate = left + up - corner
            guesses = (abs(estimate - left), abs(estimate - up), abs(estimate - corner))
            line[i] = (line[i] + (left if guesses[0] <= min(guesses[1:]) else up if guesses[1] <= guesses[2]
                                  else corner)) & 255
    return line


def unpack_samples(row, depth, count):
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return list(struct.unpack(">%dH" % count, bytes(row[:2 * count])))
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    return [(row[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def read_netpbm(path):
    """A binary PBM, PGM, PPM or PAM; None when it is not one."""
    data = read_bytes(path)
    if data[:2] == b"P7":
        end = data.index(b"ENDHDR\n")
        fields = dict(line.split(None, 1) for line in data[3:end].decode().splitlines() if line.strip())
        width, height, depth, maxval = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
        return netpbm_pixels(data[end + 7:], width, height, depth, maxval, depth in (2, 4))
    match = re.match(rb"P([456])\s+(?:#.*\s+)*(\d+)\s+(\d+)\s+(?:(\d+)\s)?", data)
    if not match:
        return None
    kind, width, height = int(match.group(1)), int(match.group(2)), int(match.group(3))
    body = data[match.end():]
    if kind == 4:
        stride = (width + 7) // 8
        bits = [1 - ((body[y * stride + x // 8] >> (7 - x % 8)) & 1) for y in range(height) for x in range(width)]
        return netpbm_pixels(bytes(bits), width, height, 1, 1, False)
    return netpbm_pixels(body, width, height, 1 if kind == 5 else 3, int(match.group(4)), False)


def netpbm_pixels(body, width, height, depth, maxval, has_alpha):
    count = width * height * depth
    samples = struct.unpack(">%dH" % count, body[:2 * count]) if maxval > 255 else body[:count]
    rgba = bytearray()
    for at in range(0, count, depth):
        levels = [to_8bit(v, maxval) for v in samples[at:at + depth]]
        if depth <= 2:
            levels = levels[:1] * 3 + levels[1:]
        rgba += bytes(levels + [255] * (4 - len(levels)))
    return Image(width, height, bytes(rgba), has_alpha)


def read_output(path):
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return None
    try:
        return read_png(path) or read_netpbm(path)
    except (ValueError, KeyError, struct.error, zlib.error):
        return None


def matches(output, rendering, tolerance=0):
    if (output.width, output.height) != (rendering.width, rendering.height):
        return False
    if output.rgba == rendering.rgba:
        return True
    got, want = output.rgba, rendering.rgba
    for at in range(0, len(want), 4):
        if want[at + 3] != 0 and any(abs(got[at + c] - want[at + c]) > tolerance for c in range(3)):
            return False
        if output.has_alpha and abs(got[at + 3] - want[at + 3]) > tolerance:
            return False
    return True


def suite_renderings(suite):
    """bmpsuite.html's table: each file with the renderings of its "correct display" cell."""
    with open(os.path.join(suite, "html", "bmpsuite.html"), encoding="utf-8") as file:
        page = file.read()
    named = {}
    for row in re.findall(r"<tr>(.*?)</tr>", page, re.S):
        cells = re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)
        if len(cells) >= 3:
            named[html.unescape(cells[0]).strip()] = re.findall(r'src="([^"/]+)"', cells[2])
    return named


PILLOW_CONVERT = """import sys
from PIL import Image
with Image.open(sys.argv[1]) as image:
    image.save(sys.argv[2], "PNG")
"""


def peers():
    """The peers installed, each as its name and the command that converts IN into OUT (a PNG, or
    netpbm's PNM), and what is missing."""
    found, missing = [], []
    magick = shutil.which("magick") or ("/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) else None)
    if magick:
        found.append(("ImageMagick", lambda i, o: [magick, "-limit", "thread", "1", i, "png:" + o]))
    else:
        missing.append("ImageMagick (neither magick nor /usr/bin/convert)")
    if subprocess.run(["/usr/bin/python3", "-c", "import PIL"], capture_output=True).returncode == 0:
        found.append(("Pillow", lambda i, o: ["/usr/bin/python3", "-c", PILLOW_CONVERT, i, o]))
    else:
        missing.append("Pillow (python3-pil)")
    bmptopnm = shutil.which("bmptopnm")
    if bmptopnm:
        found.append(("netpbm", lambda i, o: ["/bin/sh", "-c", 'exec "$0" "$1" >"$2"', bmptopnm, i, o]))
    else:
        missing.append("netpbm (bmptopnm)")
    return found, missing


def run(command, timeout=20):
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout)
        return done.returncode, done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def ended(code):
    return f"signal {-code}" if isinstance(code, int) and code < 0 else f"exit {code}"


def decode_jpeg(path, scratch):
    """The suite's JPEG rendering as Pillow decodes it, or ImageMagick without Pillow."""
    out = os.path.join(scratch, "reference-jpeg.png")
    for command in (["/usr/bin/python3", "-c", PILLOW_CONVERT, path, out],
                    ["/usr/bin/convert", "-limit", "thread", "1", path, "png:" + out]):
        if shutil.which(command[0]) and run(command)[0] == 0:
            return read_output(out)
    return None


def verdict(output, names, renderings):
    """What an output is against the renderings named for its file: "refused" (no output), the
    name of the first it matches, "~name" for the first it matches within one level, "other".
    An output without alpha is judged first by the renderings it is compared with on every pixel,
    the opaque ones."""
    if output is None:
        return "refused"
    known = sorted((name for name in names if renderings.get(name)),
                   key=lambda name: renderings[name].has_alpha and not output.has_alpha)
    exact = [name for name in known if matches(output, renderings[name])]
    near = [name for name in known if matches(output, renderings[name], tolerance=1)]
    return exact[0] if exact else "~" + near[0] if near else "other"


def ruled(files, named):
    """The files dibtool's table gives a rendering: the good and questionable ones, and the bad
    ones the suite gives a rendering."""
    return files["g"] + files["q"] + [file for file in files["b"] if named.get(file)]


def check_table(files, named):
    failures = []
    for file in ruled(files, named):
        if file not in DIBTOOL_RENDERINGS:
            failures.append(file + " is not in the table of renderings")
        elif DIBTOOL_RENDERINGS[file] not in named.get(file, []) + [None]:
            failures.append(f"{file}: the suite names {named.get(file)}, not {DIBTOOL_RENDERINGS[file]}")
    return failures


def convert_all(tools, files, suite, named):
    """Every tool on every good and questionable file, and dibtool on the bad ones, four at a
    time: (exit code, standard error, decoded output or None) by (tool, file), and the
    renderings decoded by name."""
    scratch = tempfile.mkdtemp(prefix="suite-peers-")
    try:
        renderings = {}
        for name in sorted({name for file in sum(files.values(), []) for name in named.get(file, [])}):
            path = os.path.join(suite, "html", name)
            renderings[name] = decode_jpeg(path, scratch) if name.endswith(".jpg") else read_png(path)
        jobs = [(tool, file) for tool in tools for file in files["g"] + files["q"]]
        jobs += [(tools[0], file) for file in files["b"]]

        def convert(job):
            (tool, command), file = job
            out = os.path.join(scratch, tool + "-" + file.replace("/", "-") + ".png")
            code, errors = run(command(os.path.join(suite, file), out))
            return code, errors, read_output(out) if code == 0 else None

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = dict(zip(((tool[0], file) for tool, file in jobs), pool.map(convert, jobs)))
    finally:
        shutil.rmtree(scratch)
    return results, renderings


def print_files(tools, files, verdicts):
    print("%-24s" % "file" + "".join("%-22s" % tool for tool, _ in tools))
    for file in files["g"] + files["q"]:
        print("%-24s" % file + "".join("%-22s" % verdicts[tool, file] for tool, _ in tools))


def print_counts(tools, files, verdicts):
    """The summary, and the exact matches by (tool, folder)."""
    counts = {}
    print("\n%-12s" % "tool" + "".join("%-8s%-9s%-10s" % (f + " read", f + " match", f + " within1") for f in "gq"))
    for tool, _ in tools:
        row = ""
        for folder in "gq":
            found = [verdicts[tool, file] for file in files[folder]]
            counts[tool, folder] = sum(v not in ("refused", "other") and not v.startswith("~") for v in found)
            read = sum(v != "refused" for v in found)
            near = sum(v not in ("refused", "other") for v in found)
            total = len(found)
            row += "%-8s%-9s%-10s" % (f"{read}/{total}", f"{counts[tool, folder]}/{total}", f"{near}/{total}")
        print("%-12s" % tool + row)
    return counts


def dibtool_failures(files, results, named, renderings):
    """Each good and questionable file that dibtool does not read as its table says, or on which
    a sanitizer reports."""
    failures = []
    for file in ruled(files, named):
        code, errors, output = results["dibtool", file]
        if re.search(SANITIZER_REPORT, errors):
            failures.append(f"dibtool: {file}: a sanitizer report: {errors.strip()}")
        wanted = DIBTOOL_RENDERINGS.get(file)
        if wanted is not None and not (output is not None and matches(output, renderings[wanted])):
            failures.append(f"dibtool: {file} does not give {wanted} ({ended(code)}) {errors.strip()}")
        if wanted is None and verdict(output, named[file], renderings) in named[file]:
            failures.append(f"dibtool: {file} now gives one of {named[file]}: name it in the table")
    return failures


def check_bad_files(files, results, suite, named, renderings):
    """Prints what dibtool makes of each bad file; the failures: a crash, a signal, a sanitizer's
    report, a refusal without its message, a time-out."""
    failures = []
    print("\nbad files, as dibtool converts them:")
    for file in files["b"]:
        code, errors, output = results["dibtool", file]
        if code == 0 and output is not None:
            shown = verdict(output, named.get(file, []), renderings)
            outcome = "read" + ("" if shown == "other" else ", as " + shown)
        elif code == 1 and errors.startswith(f"dibtool: {os.path.join(suite, file)}: "):
            outcome = "refused: " + errors.splitlines()[0].split(": ", 2)[2]
        else:
            outcome = "FAILED: " + ended(code)
            failures.append(f"dibtool: {file} gives {ended(code)}: {errors.strip()}")
        if re.search(SANITIZER_REPORT, errors):
            failures.append(f"dibtool: {file}: a sanitizer report: {errors.strip()}")
        print(f"  {file:22} {outcome}")
    return failures


def main():
    dibtool, suite = sys.argv[1], sys.argv[2]
    if not os.path.isdir(suite):
        print("skipped: the BMP suite is not at " + suite)
        return SKIPPED
    named = suite_renderings(suite)
    files = {folder: sorted(folder + "/" + name for name in os.listdir(os.path.join(suite, folder)))
             for folder in "gqb"}
    found, missing = peers()
    tools = [("dibtool", lambda i, o: [dibtool, "convert", "--quiet", i, o])] + found
    results, renderings = convert_all(tools, files, suite, named)
    verdicts = {(tool, file): verdict(results[tool, file][2], named.get(file, []), renderings)
                for tool, file in results}

    print(RULE + "\n")
    for peer in missing:
        print("skipped, not installed: " + peer)
    print_files(tools, files, verdicts)
    counts = print_counts(tools, files, verdicts)
    failures = check_table(files, named) + dibtool_failures(files, results, named, renderings)
    failures += check_bad_files(files, results, suite, named, renderings)

    good = len(files["g"])
    best_peer = max((counts[tool, "q"] for tool, _ in found), default=0)
    print(f"\ndibtool must match {good} of {good} good files and more questionable files than any peer: "
          f"at least {best_peer + 1}.")
    if counts["dibtool", "g"] != good:
        failures.append(f"dibtool matches {counts['dibtool', 'g']} of {good} good files")
    if counts["dibtool", "q"] <= best_peer:
        failures.append(f"dibtool matches {counts['dibtool', 'q']} questionable files, the best peer {best_peer}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
