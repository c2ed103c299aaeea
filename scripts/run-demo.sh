#!/usr/bin/env bash
# Sets up the machine, builds the runtime and the demo application directory
# (build/<arch>/demo), and runs the sample host on it under Wine.
#
#   bash scripts/run-demo.sh [--arch i686|x86_64] [--readme-picture] [oxhost arguments...]
#
# The default architecture is i686, the one that ships; it runs under the
# 32-bit wine in a win32 prefix, x86_64 under wine64. Where the kernel does
# not execute 32-bit programs, the default falls back to x86_64 (and says so).
# On Windows, run build\<arch>\demo\oxhost.exe directly.
#
# With a display (DISPLAY set) the demo's window opens for the user and the
# demo ends when it is closed. Without one, the demo runs on a virtual display
# (Xvfb) its scripted session - French, Work, the result, the third locale,
# English again, close - and the PNG screenshots of its steps land in
# build/<arch>/demo/screenshots. --readme-picture then also copies the last
# one to demo/screenshot.png, the picture in the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. scripts/runs-32bit.sh

arch=
if [ "${1:-}" = "--arch" ]; then
  arch=${2:?--arch needs i686 or x86_64}
  shift 2
fi
readme_picture=0
if [ "${1:-}" = "--readme-picture" ]; then
  readme_picture=1
  shift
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
# registry documents and string tables again, and no locale is remembered.
rm -f "$demo/default.oxreg" "$demo/runtime.xml" "$demo"/languages/*.dat "$demo/languages/settings.xml"
rm -rf "$demo/screenshots"
rc=0
if [ -n "${DISPLAY:-}" ]; then
  echo "== $arch: $demo/oxhost.exe under $wine on display $DISPLAY (close the window to end the demo)"
  (cd "$demo" && "$root/scripts/wine-launch.sh" "$wine" oxhost.exe "$@") || rc=$?
else
  # Arguments after "--" are the demo application's.
  echo "== $arch: $demo/oxhost.exe under $wine on a virtual display (no DISPLAY): the scripted session"
  # Wine's desktop keeps the display of the program that started it: the
  # prefix's wineserver starts again on the virtual display, and once more
  # without it afterwards.
  bash scripts/wine-server.sh stop
  (cd "$demo" && "$root/scripts/with-xvfb.sh" --wine-prefix "$WINEPREFIX" \
    "$root/scripts/wine-launch.sh" "$wine" oxhost.exe "$@" -- --scripted) || rc=$?
  bash scripts/wine-server.sh start >/dev/null
  shots=("$demo"/screenshots/*.bmp)
  if [ -e "${shots[0]}" ]; then
    echo
    echo "== screenshots of the scripted session:"
    for bmp in "${shots[@]}"; do
      convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" && echo "   ${bmp%.bmp}.png"
    done
    if [ "$readme_picture" = 1 ] && [ -f "$demo/screenshots/demo-5-en.png" ]; then
      convert "$demo/screenshots/demo-5-en.png" -strip "$root/demo/screenshot.png"
      echo "   copied demo-5-en.png to $root/demo/screenshot.png (the README's picture)"
    fi
  fi
fi

echo
echo "== classes in the registry the runtime wrote ($demo/runtime.xml):"
if [ -f "$demo/runtime.xml" ]; then
  sed -n '/<coclasses>/,/<\/coclasses>/p' "$demo/runtime.xml" | grep -o '<name>[^<]*</name>' | sed 's/<[^>]*>//g; s/^/   /'
fi
if [ -f "$demo/logs/oxhost.log" ]; then
  # The demo traces the bus and the registry (log.property): trace lines are
  # counted, the lines of the other levels shown.
  log="$demo/logs/oxhost.log"
  echo "== log: $log ($(grep -c ' TRACE ' "$log" || true) trace lines, not shown)"
  other=$(grep -E '^[0-9]{4}-' "$log" | grep -v ' TRACE ' || true)
  if [ -n "$other" ]; then printf '%s\n' "$other"; else echo "   (no other lines)"; fi
fi
echo
echo "== oxreg list $demo (what the runtime's registry holds; oxreg why DIR CLASS explains a class that fails)"
(cd "$demo" && "$root/scripts/wine-launch.sh" "$wine" oxreg.exe list .) || true
bash scripts/wine-server.sh stop
exit "$rc"
