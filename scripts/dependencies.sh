# Debian packages the build and the tests need; sourced by the run and test scripts.
# shellcheck shell=bash
# ensure_packages PKG...: installs the missing ones when run as root, else names them and stops.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The platform's SDL2 backend: a window per top-level window, audio, mouse and focus.
# dibtool reads PNG through libpng, compresses the PNG it writes with libdeflate, and reads the
# JPEG images BMP files hold through libjpeg-turbo.
BUILD_PACKAGES=(g++ make cmake libsdl2-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libpng-dev python3-pil)
# dibtool's netpbm input is checked against netpbm's own writers and readers, and info's fields
# against ImageMagick's identify; the BMP suite is converted beside ImageMagick, Pillow and
# netpbm's bmptopnm (tests/dibtool/suite_peers.py).
TEST_PACKAGES+=(netpbm imagemagick)
# The PNG form tests check dibtool's PNG output with pngcheck as a third reader.
TEST_PACKAGES+=(pngcheck)
# The install and package tests: pkg-config for the consumer, dpkg-dev (dpkg-shlibdeps) and file for cpack,
# lintian for the packages' verdict.
TEST_PACKAGES+=(pkg-config dpkg-dev file lintian)
# The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
TEST_PACKAGES+=(clang libclang-rt-14-dev)
# The style check: clang-format's layout and clang-tidy's checks (with run-clang-tidy), shellcheck
# on the shell scripts and pyflakes on the Python files.
TEST_PACKAGES+=(clang-format clang-tidy shellcheck pyflakes3)
# The GDI benchmark compares with SDL2's BMP loader and pixman's scaling; it builds without them.
BENCH_PACKAGES=(pkg-config libsdl2-dev libpixman-1-dev)
# The one-shot benchmark's peers: netpbm, stb (built into a small tool), Pillow and ImageMagick.
BENCH_PACKAGES+=(netpbm libstb-dev python3-pil imagemagick)
# The end-to-end tests: a real X server, a window manager that honours focus and always-on-top,
# a window to take the focus, and the tools that click, activate and take screenshots (python3-xlib
# takes them without walking the window tree).
E2E_PACKAGES=(xvfb openbox xdotool wmctrl x11-apps imagemagick x11-utils x11-xserver-utils python3-xlib)
# Desktops beyond openbox: a panel that must stay below the backdrop (over its own session bus), a
# taskbar, a window manager that does not keep "above" windows above others (fvwm), and the
# libraries the platform talks to besides SDL.
E2E_PACKAGES+=(xfwm4 xfce4-panel dbus icewm fvwm)
BUILD_PACKAGES+=(libx11-dev libxext-dev libxrandr-dev libxinerama-dev libasound2-dev)
# Several monitors as graphics hardware has them: Xorg's dummy driver, with an output per monitor.
E2E_PACKAGES+=(xserver-xorg-core xserver-xorg-video-dummy)
# Wayland sessions: weston (with its screenshooter and weston-info), on a private Xvfb for a seat or
# headless without one; its screenshots are PNG files, which python3-pil (above) reads.
E2E_PACKAGES+=(weston)
