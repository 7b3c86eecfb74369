#!/usr/bin/env bash
# Times the whole program on a real X server (Xvfb with openbox, SDL's x11 video driver, SDL's
# disk audio driver in real time) against a reference, the least SDL2 program that presents the
# same (bench/desktop_bench_reference.c), run interleaved with ours under the same desktop: from
# exec to the picture on the screen, and from the moment the last sample should have been heard
# (picture shown + the sound's length) to the picture gone and to the process's exit. Prints every
# run, the medians and the ratios against the reference, then ours at 3840x2160 against 1024x768,
# then the peak resident memory at 1920x1080 against the reference's with a window of the screen's
# size (its --screen: the same framebuffer as our backdrop's).
#
# usage: bench/desktop_bench.sh [PROGRAM] [RUNS]   (default: build/release/app/orx_5721, 11 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/app/orx_5721}
runs=${2:-11}
for tool in Xvfb openbox wmctrl cc pkg-config; do
    command -v "$tool" >/dev/null || { echo "desktop_bench: $tool is not installed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "desktop_bench: no program at $program (build the release preset)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
stop_desktop() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_desktop; rm -rf "$work"' EXIT

cc -O2 -o "$work/probe" bench/desktop_bench_probe.c -lX11
# shellcheck disable=SC2046
cc -O2 -o "$work/reference" bench/desktop_bench_reference.c $(pkg-config --cflags --libs sdl2)

# The colour at (x, y) of a BMP file (the picture is run-length encoded), as RRGGBB.
bmp_pixel() {
    /usr/bin/python3 -c 'import sys; from PIL import Image
print("%02X%02X%02X" % Image.open(sys.argv[1]).convert("RGB").getpixel((int(sys.argv[2]), int(sys.argv[3]))))' "$@"
}

sound_ms=$(/usr/bin/python3 - resources/startup.wav <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, rate, frames = 12, 0, 0
while at + 8 <= len(data):
    chunk, size = struct.unpack("<4sI", data[at:at + 8])
    if chunk == b"fmt ":
        channels, rate = struct.unpack("<HI", data[at + 10:at + 16])
        block = struct.unpack("<H", data[at + 20:at + 22])[0]
    elif chunk == b"data":
        frames = size // block
    at += 8 + size + (size & 1)
print("%.1f" % (frames * 1000.0 / rate))
PY
)

start_desktop() {  # WIDTH HEIGHT
    : >"$work/display"
    Xvfb -displayfd 9 -screen 0 "$1x$2x24" -nolisten tcp 9>"$work/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do grep -q $'\n' "$work/display" 2>/dev/null && break; sleep 0.05; done
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
}

# One run under the probe: WHO X Y COLOUR COMMAND...; appends "who=WHO ..." to the results.
probe_run() {
    local who=$1
    shift
    echo "who=$who $(SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
        "$work/probe" "$@" 2>/dev/null)" | tee -a "$work/results"
    sleep 0.2
}

# Our picture's centre as the headless backend draws it, the reference's from the picture itself.
ours_pixel() {  # WIDTH HEIGHT
    P16_BACKEND=headless P16_SCREEN_SIZE="$1x$2" P16_AUDIO=fast P16_SAVE_SCREEN="$work/screen.bmp" \
        "$program" 2>/dev/null
    bmp_pixel "$work/screen.bmp" $(($1 / 2)) $(($2 / 2))
}

: >"$work/results"
width=1024
height=768
ours=$(ours_pixel $width $height)
reference=$(bmp_pixel resources/picture.bmp 96 280)
echo "sound: ${sound_ms} ms; ${runs} runs each, interleaved, on ${width}x${height}"
start_desktop $width $height
for _ in $(seq "$runs"); do
    probe_run ours $((width / 2)) $((height / 2)) "$ours" "$program"
    probe_run reference $((width / 2)) $((height / 2)) "$reference" "$work/reference" resources/picture.bmp \
        resources/startup.wav
done
stop_desktop

large_runs=$(((runs + 1) / 2))
echo "ours at 3840x2160, ${large_runs} runs"
large=$(ours_pixel 3840 2160)
start_desktop 3840 2160
for _ in $(seq "$large_runs"); do probe_run large 1920 1080 "$large" "$program"; done
stop_desktop

echo "peak memory at 1920x1080, ${large_runs} runs each, interleaved"
full=$(ours_pixel 1920 1080)
start_desktop 1920 1080
for _ in $(seq "$large_runs"); do
    probe_run full 960 540 "$full" "$program"
    probe_run full_reference 960 540 "$reference" "$work/reference" --screen resources/picture.bmp resources/startup.wav
done
stop_desktop

/usr/bin/python3 - "$work/results" "$sound_ms" <<'PY'
import re, statistics, sys
sound = float(sys.argv[2])
rows = {}
for line in open(sys.argv[1]):
    fields = dict(re.findall(r"(\w+)=(-?[\w.]+)", line))
    rows.setdefault(fields["who"], []).append({key: float(value) for key, value in fields.items() if key != "who"})

def medians(who):
    runs = [run for run in rows[who] if run["first_frame_ms"] >= 0]
    first = statistics.median(run["first_frame_ms"] for run in runs)
    heard = [run["first_frame_ms"] + sound for run in runs]
    gone = statistics.median(run["gone_ms"] - end for run, end in zip(runs, heard))
    exit_ = statistics.median(run["run_ms"] - end for run, end in zip(runs, heard))
    spread = max(run["first_frame_ms"] for run in runs) - min(run["first_frame_ms"] for run in runs)
    return first, gone, exit_, spread

ours, reference = medians("ours"), medians("reference")
print(f"{'':28}{'ours':>10}{'reference':>11}{'ratio':>8}{'goal':>8}")
for name, index, goal in (("exec to picture (ms)", 0, 0.8), ("last sample to gone (ms)", 1, 0.5),
                          ("last sample to exit (ms)", 2, 0.5), ("spread of exec to picture", 3, None)):
    ratio = ours[index] / reference[index] if reference[index] else float("nan")
    goal_text = f"<= {goal}" if goal else ""
    print(f"{name:28}{ours[index]:10.1f}{reference[index]:11.1f}{ratio:8.2f}{goal_text:>8}")
large = medians("large")
print(f"3840x2160 exec to picture: {large[0]:.1f} ms, {large[0] / ours[0]:.2f} x 1024x768's (goal <= 2)")
peak = {who: statistics.median(run["peak_rss_kb"] for run in rows[who]) / 1024 for who in ("full", "full_reference")}
print(f"1920x1080 peak resident memory: {peak['full']:.1f} MB, reference {peak['full_reference']:.1f} MB, "
      f"{peak['full'] / peak['full_reference']:.2f} x (goal <= 1.2)")
PY
