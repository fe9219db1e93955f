#!/usr/bin/env bash
# Installs the benchmarks' optional reference libraries, builds the release
# configuration and runs each of our hot paths beside its reference, interleaved
# and repeated, then prints one table of ratios (tools/bench-ratios.py).
# Usage: tools/run-bench.sh [AREA ...]   areas: mix nav math anim display pickups watchbot particles script
#                                        meshes world ball holds text pacer level (default: all)
#        tools/run-bench.sh --all [BENCHMARK FLAGS]   runs every benchmark once, as is
set -euo pipefail
cd "$(dirname "$0")/.."
REFS=(python3 zlib1g-dev libglm-dev libavcodec-dev libopenal-dev librecast-dev libbullet-dev)
bash tools/install-deps.sh "${REFS[@]}"
# Compiler-cache hits across clones in other folders: paths are hashed relative to here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
if [ "${1:-}" = "--all" ]; then
  shift
  for b in build/release/bin/*_bench; do "$b" "$@"; done
  exit 0
fi
python3 tools/bench-ratios.py build/release/bin "$@"
