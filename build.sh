#!/usr/bin/env bash
# Set up, build and run Solvane on Debian.
#   ./build.sh run    install what is missing, build optimised, play the demo game
#   ./build.sh test   install what is missing, build with ASan+UBSan, run ctest and the fuzzers briefly
#   ./build.sh bench  build optimised and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libogg-dev libvorbis-dev libtheora-dev
  libfreetype-dev libfontconfig-dev fontconfig
  libboost-dev
  liblua5.1-0-dev lua-socket-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libpixman-1-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  xvfb xauth
  libx11-dev
  dbus
  libdbus-1-dev
  libxext-dev
  libxtst-dev
  python3
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "Installing: ${missing[*]}"
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { echo "${SOLVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

build_release() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOLVANE_TESTS=OFF
  cmake --build build/release -j "$(jobs)"
}

build_test() {
  CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DSOLVANE_SANITIZE=ON -DSOLVANE_TESTS=ON -DSOLVANE_FUZZ=ON -DSOLVANE_BENCH=ON -DSOLVANE_WERROR=ON
  cmake --build build/test -j "$(jobs)"
}

run_fuzzers() {
  local dir=build/test/fuzz
  [ -d "$dir" ] || return 0
  for f in "$dir"/fuzz_*; do
    [ -x "$f" ] || continue
    local name; name=$(basename "$f")
    local corpus="fuzz/corpus/${name#fuzz_}"
    local work; work=$(mktemp -d)
    echo "fuzzing $name for ${FUZZ_SECONDS:-5}s"
    if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/ 2>/dev/null || true; fi
    "$f" -max_total_time="${FUZZ_SECONDS:-5}" -max_len=65536 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1 || {
      tail -n 60 "$work.log"; echo "fuzzer $name failed"; return 1; }
    rm -rf "$work" "$work.log"
  done
}

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# intercept_tls_get_addr=0 works around clang 14's runtime (tools/SanitizerDefaults.cpp says why);
# every program of the test tree has it compiled in as well.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tools/lsan.supp:print_suppressions=0}

case "${1:-}" in
  run)
    install_packages
    build_release
    cmake --build build/release -j "$(jobs)" --target solvane_demo
    unset SDL_VIDEODRIVER SDL_AUDIODRIVER
    exec tools/run-demo.sh build/release/demo/solvane
    ;;
  test)
    install_packages
    # No include may go up the order of layers; checked before the long build.
    python3 tools/check-layers
    build_test
    (cd build/test && ctest --output-on-failure -j "$(jobs)" --timeout 600)
    run_fuzzers
    ;;
  bench)
    install_packages
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOLVANE_TESTS=OFF -DSOLVANE_BENCH=ON
    cmake --build build/bench -j "$(jobs)"
    for b in build/bench/bench/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
