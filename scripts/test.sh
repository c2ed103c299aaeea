#!/usr/bin/env bash
# Sets up the machine, builds both architectures and runs every test of both
# under Wine: x86_64 under wine64, i686 (the shipping target) under the 32-bit
# wine, each build tree with a Wine prefix of its own. Beside them, at the
# lowest priority, the fuzz regression pass (scripts/fuzz.sh --regress): the
# native fuzz targets over their stored corpora and some new inputs.
# On a machine whose kernel does not execute 32-bit programs the i686 build is
# still made, with all its tests, but its suite cannot run and is skipped with
# a line that says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/runs-32bit.sh

bash scripts/setup.sh

jobs=$(nproc)
for arch in x86_64 i686; do
  build=build/$arch
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOX_WERROR=ON
  cmake --build "$build" -j "$jobs"
done
OX_FUZZ_BUILD_JOBS=$jobs bash scripts/fuzz.sh --build

# Both suites at once, sharing the cores; each line is tagged with its
# architecture. The fuzz pass runs one target at a time under nice, so it
# takes what the suites leave idle. Any of the three failing fails the run.
run_suite() {
  ctest --test-dir "build/$1" --output-on-failure -j "$(( (jobs + 1) / 2 ))" 2>&1 | sed -u "s/^/[$1] /"
}
run_suite x86_64 & pid64=$!
pid32=
if runs_32bit_programs; then
  run_suite i686 & pid32=$!
else
  echo "[i686] suite skipped: this machine's kernel does not execute 32-bit programs (/usr/lib/wine/wine cannot start); the i686 build and its tests were built"
  # What needs no Wine still runs: the i686 SDK is installed and packed, and
  # the example component is built against it.
  echo "[i686] running the SDK tests that need no Wine (ctest -L sdk -LE wine)"
  ctest --test-dir build/i686 --output-on-failure -L sdk -LE wine 2>&1 | sed -u "s/^/[i686] /" & pid32=$!
fi
nice -n 19 bash scripts/fuzz.sh --regress 2>&1 | sed -u "s/^/[fuzz] /" & pidfuzz=$!
rc64=0; rc32=0; rcfuzz=0
wait "$pid64" || rc64=$?
[ -z "$pid32" ] || wait "$pid32" || rc32=$?
wait "$pidfuzz" || rcfuzz=$?
echo "test suites: x86_64 exit $rc64, i686 exit $rc32, fuzz regression exit $rcfuzz"
[ "$rc64" -eq 0 ] && [ "$rc32" -eq 0 ] && [ "$rcfuzz" -eq 0 ]
