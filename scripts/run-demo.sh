#!/usr/bin/env bash
# Sets up the machine, builds the runtime and the demo application directory
# (build/<arch>/demo), and runs the sample host on it under Wine.
#
#   bash scripts/run-demo.sh [--arch i686|x86_64] [oxhost arguments...]
#
# The default architecture is i686, the one that ships; it runs under the
# 32-bit wine in a win32 prefix, x86_64 under wine64. Where the kernel does
# not execute 32-bit programs, the default falls back to x86_64 (and says so).
# On Windows, run build\<arch>\demo\oxhost.exe directly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. scripts/runs-32bit.sh

arch=
if [ "${1:-}" = "--arch" ]; then
  arch=${2:?--arch needs i686 or x86_64}
  shift 2
fi
case "$arch" in
  ""|i686|x86_64) ;;
  *) echo "run-demo: unknown architecture '$arch' (i686 or x86_64)" >&2; exit 2 ;;
esac

bash scripts/setup.sh
# The 32-bit loader is there only after the set-up.
if [ "$arch" != x86_64 ] && ! runs_32bit_programs; then
  if [ "$arch" = i686 ]; then
    echo "run-demo: this machine's kernel does not execute 32-bit programs; use --arch x86_64" >&2
    exit 1
  fi
  echo "run-demo: this machine's kernel does not execute 32-bit programs; running the x86_64 build instead"
  arch=x86_64
fi
arch=${arch:-i686}
case "$arch" in
  i686) wine=/usr/lib/wine/wine; winearch=win32 ;;
  x86_64) wine=/usr/lib/wine/wine64; winearch=win64 ;;
esac

build=build/$arch
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target demo

demo="$root/$build/demo"
export WINEPREFIX="$root/$build/wineprefix" WINEARCH=$winearch OX_WINE=$wine WINEDEBUG=${WINEDEBUG:--all}
bash scripts/wine-server.sh start >/dev/null

# A fresh start every time: the runtime scans the directory and writes its
# registry documents again.
rm -f "$demo/default.oxreg" "$demo/runtime.xml"
echo "== $arch: $demo/oxhost.exe under $wine"
rc=0
(cd "$demo" && "$root/scripts/wine-launch.sh" "$wine" oxhost.exe "$@") || rc=$?

echo
echo "== classes in the registry the runtime wrote ($demo/runtime.xml):"
if [ -f "$demo/runtime.xml" ]; then
  sed -n '/<coclasses>/,/<\/coclasses>/p' "$demo/runtime.xml" | grep -o '<name>[^<]*</name>' | sed 's/<[^>]*>//g; s/^/   /'
fi
if [ -f "$demo/logs/oxhost.log" ]; then
  echo "== log: $demo/logs/oxhost.log (the runtime logs failures only)"
  if [ -s "$demo/logs/oxhost.log" ]; then cat "$demo/logs/oxhost.log"; else echo "   (empty: nothing failed)"; fi
fi
echo
echo "== oxreg list $demo (what the runtime's registry holds; oxreg why DIR CLASS explains a class that fails)"
(cd "$demo" && "$root/scripts/wine-launch.sh" "$wine" oxreg.exe list .) || true
bash scripts/wine-server.sh stop
exit "$rc"
