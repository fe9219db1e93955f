#!/usr/bin/env bash
# The one-definition check: builds the program, the audio library and the test programs
# with link-time optimisation, where GCC compares the classes of all translation units of
# each program and fails the link when one class name has two different definitions.
# No optimisation and no debug information keep it cheap; nothing is run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Compiler-cache hits across clones in other folders: paths are hashed relative to here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/odr -G Ninja -DCMAKE_BUILD_TYPE=None -DTOVREL_ODR_CHECK=ON -DTOVREL_BENCH=OFF >/dev/null
cmake --build build/odr -j "$(nproc)"
echo "One-definition check passed."
