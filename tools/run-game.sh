#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it from the current folder.
set -euo pipefail
here="$(pwd)"
src="$(cd "$(dirname "$0")/.." && pwd)"
bash "$src/tools/install-deps.sh"
cmake -S "$src" -B "$src/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_TESTS=OFF >/dev/null
cmake --build "$src/build/release" -j "$(nproc)" --target Tovrel Sonvale
cd "$here"
exec "$src/build/release/bin/Tovrel" "$@"
