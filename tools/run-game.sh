#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. In a folder holding the
# game's DATA folder it runs there; elsewhere it writes the smallest playable data set
# under the build folder and runs there with the log on, so that the boot into the
# front end can be followed.
set -euo pipefail
here="$(pwd)"
src="$(cd "$(dirname "$0")/.." && pwd)"
bash "$src/tools/install-deps.sh"
# Compiler-cache hits across clones in other folders: paths are hashed relative to the source.
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
cmake -S "$src" -B "$src/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_TESTS=OFF >/dev/null
cmake --build "$src/build/release" -j "$(nproc)" --target Tovrel Sonvale write_game_data
if [ -d "$here/DATA" ]; then
    cd "$here"
    exec "$src/build/release/bin/Tovrel" "$@"
fi
set_dir="$src/build/release/game-data"
mkdir -p "$set_dir"
"$src/build/release/bin/write_game_data" "$set_dir" >/dev/null
cd "$set_dir"
TOVREL_LOG="${TOVREL_LOG:-1}" exec "$src/build/release/bin/Tovrel" "$@"
