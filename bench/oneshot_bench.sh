#!/usr/bin/env bash
# dibtool as users run it: every command a new process, run once a round beside its peers
# (netpbm, stb through bench/oneshot_stb.c, Pillow, ImageMagick on one thread) in a shuffled
# order, with an idle moment between rounds, so that no process finds the memory, the caches or
# the huge pages that the one before it left behind. Rows at 512 x 512 and 4096 x 4096 for 8-bit,
# RLE8 and 24-bit BMP to PPM and to PNG, PNG to BMP, 24-bit BMP writing (a 24-bit BMP read and
# written again), RLE8 encoding (an 8-bit BMP to an RLE8 one), and --version. Prints each
# command's median wall time with its spread (the middle half of the rounds, and the extremes),
# dibtool's kernel time and page faults, and each peer's time over dibtool's.
#
# dibtool runs as installed (the build installed into a scratch prefix), a netpbm conversion as
# the pipeline a user types (bmptopnm | pnmtopng), without a shell. Every run writes a new file:
# the previous output is removed before it, outside the time. Needs netpbm, libstb-dev (for
# oneshot_stb), python3-pil and imagemagick (Debian packages); a missing peer drops out with a
# note.
# usage: bench/oneshot_bench.sh [BUILD_DIR [BASELINE]]   (default build/release, built with the
#   release preset); a baseline (another checkout's build directory, or a prefix one was
#   installed into) runs beside as "baseline", for a change's before and after in one run
#   ROUNDS=9    rounds counted (at least 8 for medians worth quoting), after one warm-up round
#   IDLE=3      seconds of idle between rounds
#   SIZES="512 4096"
#   ROWS=REGEX  only the rows whose names match (Python's re.search), say ROWS='24-bit|version'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
maker="$build/bench/dibtool_bench_input"
stb="$build/bench/oneshot_stb"
[ -x "$stb" ] || stb=""
if [ ! -x "$build/tools/dibtool/dibtool" ] || [ ! -x "$maker" ]; then
    echo "oneshot_bench: build dibtool and dibtool_bench_input in $build first" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
dibtool="$work/prefix/bin/dibtool"
baseline=""
if [ -x "${2:-}/bin/dibtool" ]; then
    baseline="$2/bin/dibtool"
elif [ -n "${2:-}" ]; then
    cmake --install "$2" --prefix "$work/baseline" >/dev/null
    baseline="$work/baseline/bin/dibtool"
fi

# The real ImageMagick: a convert earlier on PATH may be a wrapper that starts a shell first.
magick=""
for candidate in magick convert-im6.q16 convert; do
    if command -v "$candidate" >/dev/null; then
        magick="$(command -v "$candidate")"
        break
    fi
done
# Debian's Pillow belongs to Debian's python3, which another python3 on PATH may not see.
python=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import PIL' 2>/dev/null; then
        python="$candidate"
        break
    fi
done

for side in ${SIZES:-512 4096}; do
    "$maker" make "$work/in8_$side.bmp" "$side"
    "$maker" make-photo "$work/photo_$side.bmp" "$side"
    "$dibtool" convert "$work/in8_$side.bmp" "$work/rle8_$side.bmp" --rle
    "$dibtool" convert "$work/photo_$side.bmp" "$work/photo_$side.png"
done

WORK="$work" DIBTOOL="$dibtool" BASELINE="$baseline" STB="$stb" MAGICK="$magick" PYTHON="$python" \
    ROUNDS="${ROUNDS:-9}" IDLE="${IDLE:-3}" SIZES="${SIZES:-512 4096}" ROWS="${ROWS:-}" python3 - <<'PY'
import os, random, re, shutil, statistics, sys, time

work, dibtool, stb, magick, python = (os.environ[k] for k in ("WORK", "DIBTOOL", "STB", "MAGICK", "PYTHON"))
baseline = os.environ["BASELINE"]
rounds, idle = int(os.environ["ROUNDS"]), float(os.environ["IDLE"])
sizes = os.environ["SIZES"].split()
have = lambda tool: shutil.which(tool) is not None
netpbm = all(have(t) for t in ("bmptopnm", "pnmtopng", "pngtopnm", "ppmtobmp"))
for missing, what in ((not netpbm, "netpbm"), (not stb, "oneshot_stb (libstb-dev)"), (not python, "Pillow"),
                      (not magick, "ImageMagick")):
    if missing: print("oneshot_bench: %s not found, left out" % what, file=sys.stderr)

# Pillow as a one-line tool would use it; PPM holds no palette, so a paletted picture is expanded.
pillow_convert = ("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "im = im.convert('RGB') if sys.argv[2].endswith('.ppm') and im.mode != 'RGB' else im; "
                  "im.save(sys.argv[2])")
im = [magick, "-limit", "thread", "1"] if magick else None

def f(name, side): return os.path.join(work, "%s_%s" % (name, side))

class Command:
    """One tool's run in a row: a process, or a pipeline of two whose last writes the output."""
    def __init__(self, tool, stages, output):
        self.tool, self.stages, self.output = tool, stages, output
        self.wall, self.sys, self.faults = [], [], []

    def run(self):
        if self.output and os.path.exists(self.output): os.unlink(self.output)
        devnull = os.open(os.devnull, os.O_WRONLY)
        # A pipeline's last stage writes the output file from its standard output.
        sink = os.open(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) \
            if self.output and len(self.stages) > 1 else devnull
        start = time.perf_counter_ns()
        pids, read_end = [], None
        for i, argv in enumerate(self.stages):
            last = i == len(self.stages) - 1
            pipe = None if last else os.pipe()
            actions = [(os.POSIX_SPAWN_DUP2, read_end, 0)] if read_end is not None else []
            actions.append((os.POSIX_SPAWN_DUP2, sink if last else pipe[1], 1))
            actions.append((os.POSIX_SPAWN_DUP2, devnull, 2))
            pids.append(os.posix_spawn(argv[0], argv, os.environ, file_actions=actions))
            if read_end is not None: os.close(read_end)
            if pipe: os.close(pipe[1]); read_end = pipe[0]
        user = kernel = faults = 0
        failed = False
        for pid in pids:
            _, status, usage = os.wait4(pid, 0)
            failed |= os.waitstatus_to_exitcode(status) not in (0,) + self.allowed_codes
            kernel += usage.ru_stime
            faults += usage.ru_minflt
        wall = (time.perf_counter_ns() - start) / 1e6
        if sink != devnull: os.close(sink)
        os.close(devnull)
        if failed: raise SystemExit("oneshot_bench: failed: " + " | ".join(" ".join(s) for s in self.stages))
        return wall, kernel * 1000, faults

    allowed_codes = ()

# dibtool, and the baseline build beside it when there is one.
ours = [("dibtool", dibtool)] + ([("baseline", baseline)] if baseline else [])

def which(argv): return [shutil.which(argv[0]) or argv[0]] + argv[1:]

def row_commands(kind, side):
    """The commands of one row: dibtool first, then its peers that do this conversion."""
    src = {"8-bit": f("in8", side) + ".bmp", "RLE8": f("rle8", side) + ".bmp", "24-bit": f("photo", side) + ".bmp",
           "PNG": f("photo", side) + ".png"}
    out = lambda tool, ext: os.path.join(work, "out_%s_%s.%s" % (tool, side, ext))
    cmds = []
    def add(tool, stages, output): cmds.append(Command(tool, [which(s) for s in stages], output))
    if kind.endswith("-> PPM") or kind.endswith("-> PNG"):
        what, ext = kind.split(" BMP -> ")[0], kind[-3:].lower()
        source = src[what]
        for tool, program in ours:
            add(tool, [[program, "convert", source, out(tool, ext)]], out(tool, ext))
        if netpbm:
            stages = [["bmptopnm", source]] + ([["pnmtopng"]] if ext == "png" else [])
            add("netpbm", stages, out("netpbm", ext))
        if stb and what != "RLE8": add("stb", [[stb, source, out("stb", ext)]], out("stb", ext))
        if python: add("Pillow", [[python, "-c", pillow_convert, source, out("Pillow", ext)]], out("Pillow", ext))
        if im: add("ImageMagick", [im + [source, out("magick", ext)]], out("magick", ext))
    elif kind in ("PNG -> BMP", "24-bit BMP writing"):
        source = src["PNG"] if kind == "PNG -> BMP" else src["24-bit"]
        for tool, program in ours:
            add(tool, [[program, "convert", source, out(tool, "bmp")]], out(tool, "bmp"))
        if netpbm:
            add("netpbm", [["pngtopnm" if kind == "PNG -> BMP" else "bmptopnm", source], ["ppmtobmp"]],
                out("netpbm", "bmp"))
        if stb: add("stb", [[stb, source, out("stb", "bmp")]], out("stb", "bmp"))
        if python: add("Pillow", [[python, "-c", pillow_convert, source, out("Pillow", "bmp")]], out("Pillow", "bmp"))
        if im: add("ImageMagick", [im + [source, "BMP3:" + out("magick", "bmp")]], out("magick", "bmp"))
    elif kind == "RLE8 encoding":
        source = src["8-bit"]
        for tool, program in ours:
            add(tool, [[program, "convert", source, out(tool, "rle.bmp"), "--rle"]], out(tool, "rle.bmp"))
        # netpbm, stb and Pillow write no run-length BMP.
        if im: add("ImageMagick", [im + [source, "-compress", "RLE", "BMP3:" + out("magick", "rle.bmp")]],
                   out("magick", "rle.bmp"))
    return cmds

kinds = ["8-bit BMP -> PPM", "RLE8 BMP -> PPM", "24-bit BMP -> PPM", "8-bit BMP -> PNG", "RLE8 BMP -> PNG",
         "24-bit BMP -> PNG", "PNG -> BMP", "24-bit BMP writing", "RLE8 encoding"]
rows = [("%s %s x %s" % (kind, side, side), row_commands(kind, side)) for side in sizes for kind in kinds]
# --version: each tool's start-up and end with the least work it has.
version = []
version += [Command(tool, [[program, "--version"]], None) for tool, program in ours]
if netpbm: version.append(Command("netpbm", [which(["bmptopnm", "--version"])], None))
if stb:
    usage = Command("stb", [[stb]], None)
    usage.allowed_codes = (2,)  # the usage line: the tool's whole start and end
    version.append(usage)
if python: version.append(Command("Pillow", [[python, "-c", "import PIL; print(PIL.__version__)"]], None))
if im: version.append(Command("ImageMagick", [[magick, "-version"]], None))
rows.append(("--version", version))
rows = [(name, cmds) for name, cmds in rows if re.search(os.environ["ROWS"], name)]

everything = [c for _, cmds in rows for c in cmds]
random.seed(int(os.environ.get("SEED", "1")))
for r in range(rounds + 1):  # the first round warms the page cache and is not counted
    order = everything[:]
    random.shuffle(order)
    for command in order:
        wall, kernel, faults = command.run()
        if r > 0:
            command.wall.append(wall); command.sys.append(kernel); command.faults.append(faults)
    print("round %d of %d done" % (r, rounds), file=sys.stderr)
    if r < rounds: time.sleep(idle)

def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]

print("%d rounds, each command once a round in a shuffled order, %.1f s idle between rounds" % (rounds, idle))
print("times in ms: median [middle half] (min .. max); dibtool's kernel time and page faults are medians")
summary = []
for name, cmds in rows:
    mine = cmds[0]
    ours_median = statistics.median(mine.wall)
    print()
    print("%s    dibtool sys %.1f ms, %d faults" % (name, statistics.median(mine.sys), statistics.median(mine.faults)))
    for c in cmds:
        low, high = quartiles(c.wall)
        m = statistics.median(c.wall)
        ratio = "" if c is mine else "  %s / dibtool = %.2f" % (c.tool, m / ours_median)
        print("  %-12s %9.2f [%8.2f .. %8.2f] (%8.2f .. %8.2f)%s" % (c.tool, m, low, high, min(c.wall), max(c.wall),
                                                                      ratio))
    peers = [c for c in cmds[1:] if c.tool != "baseline"]
    if peers:
        best = min(peers, key=lambda c: statistics.median(c.wall))
        before = [statistics.median(c.wall) for c in cmds if c.tool == "baseline"]
        summary.append((name, ours_median, best.tool, statistics.median(best.wall), before[0] if before else None))
print()
print("%-36s %10s %12s %10s %8s %s" % ("row", "dibtool ms", "best peer", "peer ms", "ratio",
                                        "  baseline ms, ratio" if baseline else ""))
for name, ours_ms, tool, peer_ms, before_ms in summary:
    goal = 1.5 if "4096" in name else 1.0
    before = "  %8.2f %8.2f" % (before_ms, peer_ms / before_ms) if before_ms else ""
    print("%-36s %10.2f %12s %10.2f %8.2f%s  (goal %.1f)" % (name, ours_ms, tool, peer_ms, peer_ms / ours_ms, before,
                                                             goal))
PY
