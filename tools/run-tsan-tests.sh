#!/usr/bin/env bash
# Builds the audio library's tests and the game's load-queue tests with ThreadSanitizer (a
# build of its own) and runs them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVREL_TSAN=ON -DTOVREL_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$(nproc)" --target sonvale_tests tovrel_tests
cd build/tsan/tests
./sonvale_tests
# The game's load queue against the library's threads.
./tovrel_tests --gtest_filter='LoadQueueTest.*'
