#!/bin/sh
# with-xvfb.sh [--wine-prefix DIR] COMMAND [ARGS...]: runs COMMAND with
# DISPLAY set to a virtual X display of its own (Xvfb, 1280x1024, 24-bit
# colour) that ends with it, so that windows can be shown and photographed on
# a machine without a screen. The package xvfb (scripts/setup.sh) provides
# xvfb-run; -a takes the first free display number from a start that differs
# between callers, so that two runs at once do not race for one.
#
# --wine-prefix DIR: Wine's desktop (explorer.exe) belongs to the first
# program of a wineserver and keeps that program's display; windows of a
# later program with another display are not created at all. So the
# wineserver of DIR is started on the virtual display before COMMAND (and
# stopped after it): DIR must not be in use by programs without a display,
# such as a test suite running meanwhile in its own prefix.
if [ "${1:-}" = "--on-display" ]; then
  # Inside xvfb-run: the wineserver of the prefix, then the command.
  shift
  prefix=$1
  shift
  scripts=$(dirname "$0")
  WINEPREFIX=$prefix "$scripts/wine-server.sh" stop
  WINEPREFIX=$prefix "$scripts/wine-server.sh" start >/dev/null || exit 1
  WINEPREFIX=$prefix "$@"
  rc=$?
  WINEPREFIX=$prefix "$scripts/wine-server.sh" stop
  exit $rc
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "with-xvfb: xvfb-run not found (scripts/setup.sh installs the package xvfb)" >&2
  exit 1
fi
first=$((100 + $$ % 400))
if [ "${1:-}" = "--wine-prefix" ]; then
  prefix=${2:?--wine-prefix needs a directory}
  shift 2
  exec xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --on-display "$prefix" "$@"
fi
exec xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
