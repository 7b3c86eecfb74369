#!/usr/bin/env bash
# Times the whole program on a real X server (Xvfb with openbox, SDL's x11 video driver, SDL's
# disk audio driver in real time): from exec to the picture on the screen, and the run's wall time
# against the sound's length. Prints every run and the medians.
#
# usage: bench/desktop_bench.sh [PROGRAM] [RUNS]   (default: build/release/app/orx_5721, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/release/app/orx_5721}
runs=${2:-5}
width=1024
height=768
for tool in Xvfb openbox wmctrl cc; do
    command -v "$tool" >/dev/null || { echo "desktop_bench: $tool is not installed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "desktop_bench: no program at $program (build the release preset)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/probe" bench/desktop_bench_probe.c -lX11

# The pixel to wait for: the centre of the picture as the headless backend draws it.
P16_BACKEND=headless P16_SCREEN_SIZE=${width}x${height} P16_AUDIO=fast P16_SAVE_SCREEN="$work/screen.bmp" \
    "$program" 2>/dev/null
pixel=$(/usr/bin/python3 - "$work/screen.bmp" $((width / 2)) $((height / 2)) <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
x, y = int(sys.argv[2]), int(sys.argv[3])
offset = struct.unpack("<I", data[10:14])[0]
w, h = struct.unpack("<ii", data[18:26])
at = offset + (h - 1 - y) * ((w * 3 + 3) // 4 * 4) + 3 * x
print("%02X%02X%02X" % (data[at + 2], data[at + 1], data[at]))
PY
)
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

# Xvfb writes its display number to the fd, the number and the newline separately.
Xvfb -displayfd 9 -screen 0 ${width}x${height}x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q $'\n' "$work/display" 2>/dev/null && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done

echo "sound: ${sound_ms} ms; picture centre pixel ${pixel}; ${runs} runs on ${width}x${height}"
: >"$work/results"
for _ in $(seq "$runs"); do
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
        "$work/probe" $((width / 2)) $((height / 2)) "$pixel" "$program" 2>/dev/null | tee -a "$work/results"
    sleep 0.3
done
/usr/bin/python3 - "$work/results" "$sound_ms" <<'PY'
import re, statistics, sys
runs = [dict(re.findall(r"(\w+)=(-?[\d.]+)", line)) for line in open(sys.argv[1])]
sound = float(sys.argv[2])
first = statistics.median(float(run["first_frame_ms"]) for run in runs)
wall = statistics.median(float(run["run_ms"]) for run in runs)
print(f"median exec to picture: {first:.1f} ms (goal 30)")
print(f"median run: {wall:.1f} ms, {wall - sound:+.1f} ms against the sound (goal at most +50)")
PY
