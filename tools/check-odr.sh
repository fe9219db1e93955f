#!/usr/bin/env bash
# The one-definition check: links the program, the audio library and the test programs
# once more with link-time optimisation, where GCC compares the classes of all translation
# units of each program and fails the link when one class name has two different
# definitions. It links the objects of the test build (build/test, configured as
# tools/run-tests.sh does), so after that script it compiles nothing; nothing is run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Compiler-cache hits across clones in other folders: paths are hashed relative to here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON -DTOVREL_ODR_CHECK=ON >/dev/null
cmake --build build/test -j "$(nproc)" --target odr_check
echo "One-definition check passed."
