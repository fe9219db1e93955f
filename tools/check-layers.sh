#!/usr/bin/env bash
# The layer check: the engine's floor (Kordwell/core and Kordwell/math) includes only
# itself, the platform layer and the standard library. The areas above reach down and
# hand the floor what it must call back (memory reclaim hooks, processor features), so
# an include of any other engine area, the game or an outside library here fails.
# Angle-bracket includes must name a C++ standard library header or one of the
# compiler's instruction-set headers (<...intrin.h>).
# Usage: tools/check-layers.sh [folder...]   (default: Kordwell/core Kordwell/math)
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(Kordwell/core Kordwell/math)

standard=" algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv
  cfloat charconv chrono cinttypes ciso646 climits clocale cmath codecvt compare complex
  concepts condition_variable coroutine csetjmp csignal cstdalign cstdarg cstdbool cstddef
  cstdint cstdio cstdlib cstring ctgmath ctime cuchar cwchar cwctype deque exception execution
  filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd
  iostream istream iterator latch limits list locale map memory memory_resource mutex new
  numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore
  set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view strstream syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version "
standard=" $(echo $standard) "

bad=0
while IFS= read -r -d '' file; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*(.*)$ ]] || continue
    target=${BASH_REMATCH[1]}
    ok=0
    if [[ $target =~ ^\"(Kordwell/core/|Kordwell/math/|Platform/)[^\"]+\" ]]; then
      ok=1
    elif [[ $target =~ ^\<([^\>]+)\> ]]; then
      name=${BASH_REMATCH[1]}
      if [[ $standard == *" $name "* || $name =~ ^[a-z0-9]*intrin\.h$ ]]; then ok=1; fi
    fi
    if [ $ok -eq 0 ]; then
      echo "$file:$n: the engine's floor may not include $target" >&2
      bad=1
    fi
  done <"$file"
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ $bad -ne 0 ]; then
  echo "Layer check failed: Kordwell/core and Kordwell/math include only core, math, Platform and standard headers." >&2
  exit 1
fi
echo "Layer check passed."
