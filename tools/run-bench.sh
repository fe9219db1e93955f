#!/usr/bin/env bash
# Installs the benchmarks' optional reference libraries, builds the release
# configuration and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
REFS=(zlib1g-dev libavcodec-dev libopenal-dev)
missing=()
for p in "${REFS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
for b in build/release/bin/*_bench; do "$b" "$@"; done
