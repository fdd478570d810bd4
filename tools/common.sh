# Shared by tools/run, tools/test and tools/bench: install what is missing, configure, build.
# Sourced, not run. BUILD_DIR and BUILD_TYPE may be set by the caller.

VELVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$VELVANE_ROOT/build}"
BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"

VELVANE_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
    qt6-websockets-dev # the suite that speaks to the real host over its WebSocket
    libobs-dev # with libobs0, the older host whose symbol tables a test of the build reads
    libvlc-dev vlc-plugin-base # the VLC sources' real playback (velvane-host --vlc, its tests)
    libpulse-dev # their sound, played as the real host's mixer plays it
    pulseaudio # the sound server of their test with a sound device, a null sink its device
    libbenchmark-dev
    libtag1-dev # the tags of the tracks, for the now-playing text
    dbus-daemon # the reveal test runs a session bus of its own
)
# Only for tools/run: ffmpeg renders the demo collection's video clips at its first start.
VELVANE_RUN_PACKAGES=(ffmpeg)
# Only for tools/test --fuzz: clang, and libFuzzer with the sanitizers' runtime.
VELVANE_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# Installs only the packages that are missing, so a second run asks apt nothing.
velvane_install_packages() {
    local missing=() pkg
    for pkg in "${VELVANE_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "error: missing packages (${missing[*]}) and no sudo to install them" >&2
            return 1
        }
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# What velvane_build builds; empty: everything.
VELVANE_TARGETS=()

# Configures once, with the CMake options given, then builds incrementally.
velvane_build() {
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$VELVANE_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
    fi
    local targets=()
    [ ${#VELVANE_TARGETS[@]} -eq 0 ] || targets=(--target "${VELVANE_TARGETS[@]}")
    # CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the jobs, as for a bare cmake --build.
    cmake --build "$BUILD_DIR" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
}
