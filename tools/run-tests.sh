#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Compiler-cache hits across clones in other folders: paths are hashed relative to here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# TOVREL_ODR_CHECK: the objects also carry GCC's intermediate code, from which
# tools/check-odr.sh links its one-definition check without compiling again.
# TOVREL_TEST_UNITY: the test sources compile in batches, each parsing the engine headers once.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON -DTOVREL_ODR_CHECK=ON \
  -DTOVREL_TEST_UNITY=ON >/dev/null
cmake --build build/test -j "$(nproc)"
# CTest runs each test program's tests in a few shared processes (shards), and alone only
# the tests that need a process of their own (see tests/CMakeLists.txt).
ctest --test-dir build/test --output-on-failure -j "$(nproc)" --timeout 300
# Each test program once more as a single process: every test must leave the process as
# it found it, whatever ran before it. The two programs run side by side.
declare -A pid
for t in tovrel_tests sonvale_tests; do
  build/test/tests/$t --gtest_brief=1 >"build/test/$t.one-process.log" 2>&1 &
  pid[$t]=$!
done
status=0
for t in tovrel_tests sonvale_tests; do
  echo "Running $t as one process"
  wait "${pid[$t]}" || status=1
  cat "build/test/$t.one-process.log"
done
exit $status
