#!/usr/bin/env bash
# Sets up the machine, builds both architectures and runs every test of both
# under Wine: x86_64 under wine64, i686 (the shipping target) under the 32-bit
# wine, each build tree with a Wine prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
for arch in x86_64 i686; do
  build=build/$arch
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_WERROR=ON
  cmake --build "$build" -j "$jobs"
done

# Both suites at once, sharing the cores; each line is tagged with its
# architecture. Either failing fails the run.
run_suite() {
  ctest --test-dir "build/$1" --output-on-failure -j "$(( (jobs + 1) / 2 ))" 2>&1 | sed -u "s/^/[$1] /"
}
run_suite x86_64 & pid64=$!
run_suite i686 & pid32=$!
rc64=0; rc32=0
wait "$pid64" || rc64=$?
wait "$pid32" || rc32=$?
echo "test suites: x86_64 exit $rc64, i686 exit $rc32"
[ "$rc64" -eq 0 ] && [ "$rc32" -eq 0 ]
