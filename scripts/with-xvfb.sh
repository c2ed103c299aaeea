#!/bin/sh
# with-xvfb.sh COMMAND [ARGS...]: runs COMMAND with DISPLAY set to a virtual
# X display of its own (Xvfb, 1280x1024, 24-bit colour) that ends with it, so
# that windows can be shown and photographed on a machine without a screen.
# The package xvfb (scripts/setup.sh) provides xvfb-run; -a picks a display
# number no other server uses.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "with-xvfb: xvfb-run not found (scripts/setup.sh installs the package xvfb)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
