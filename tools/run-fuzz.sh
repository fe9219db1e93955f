#!/usr/bin/env bash
# The fuzz check CI runs: builds the libFuzzer targets with clang (build/fuzz-ci), writes
# their seed inputs and runs each target for a fixed number of inputs from a fixed seed
# over its seeds (-reload=0: libFuzzer does not re-read its corpus on a timer), so that
# a run repeats. An input that crashes a loader, reads or writes outside its data, meets
# undefined behaviour or hangs fails the run (libFuzzer stops with an error and saves the
# input as build/fuzz-ci/ci/crash-*). Name targets to run only those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Compiler-cache hits across clones in other folders: paths are hashed relative to here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# A lighter build than docs/fuzzing.md's (-O1 and line tables only: about half the compile time,
# and reports still name file and line), in a folder of its own.
B=build/fuzz-ci
flags="-O1 -gline-tables-only"
CC=clang CXX=clang++ cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DTOVREL_FUZZ=ON -DTOVREL_TESTS=OFF -DTOVREL_BENCH=OFF >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(geo_file_fuzz audio_data_fuzz game_data_fuzz)
cmake --build "$B" -j "$(nproc)" --target write_fuzz_seeds "${targets[@]}"
rm -rf "$B/seeds" "$B/ci"
"$B/bin/write_fuzz_seeds" "$B/seeds"
# Undefined behaviour stops the target like a crash.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Address-space randomisation off: the loaders compare addresses computed from the input
# with the engine heap's bounds, the fuzzer's comparison tracing turns those operands into
# mutations, and a heap reserved at a different place each run made runs part ways.
norandom=(setarch "$(uname -m)" -R)
# Some containers refuse the personality change; the runs then go on with randomisation.
if ! "${norandom[@]}" true 2>/dev/null; then
  echo "Address-space randomisation cannot be turned off here; fuzz runs may not repeat exactly."
  norandom=()
fi
declare -A runs=([geo_file_fuzz]=600000 [audio_data_fuzz]=10000000 [game_data_fuzz]=300000)
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder; the seeds stay as written.
  mkdir -p "$B/ci/$t"
  echo "Fuzzing $t: ${runs[$t]} inputs from seed 1"
  if ! (cd "$B/ci" && "${norandom[@]}" "../bin/$t" -seed=1 -runs="${runs[$t]}" -reload=0 -timeout=10 -print_final_stats=1 \
          "$t" "../seeds/$t" >"$t.log" 2>&1); then
    cat "$B/ci/$t.log"
    echo "$t failed"
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov: " "$B/ci/$t.log" | tail -n 4
done
