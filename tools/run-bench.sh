#!/usr/bin/env bash
# Installs the benchmarks' optional reference libraries, builds the release
# configuration and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
REFS=(zlib1g-dev libglm-dev libavcodec-dev libopenal-dev librecast-dev libbullet-dev)
bash tools/install-deps.sh "${REFS[@]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
for b in build/release/bin/*_bench; do "$b" "$@"; done
