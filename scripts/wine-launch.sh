#!/bin/sh
# wine-launch.sh LOADER PROGRAM [ARGS...]: runs a Windows program under the
# given Wine loader (wine64, or wine for i686) with address-space
# randomisation off for the loader and everything it starts, when the kernel
# lets a process ask for that; otherwise runs it as it is.
#
# Why: Debian's Wine comes without its preloader, the stub that reserves the
# address ranges Windows needs before the Linux loader maps anything. A
# 64-bit kernel puts the heap (brk) of wine64 anywhere in the gigabyte after
# the loader's image (0x7d000000); now and then it lands on 0x7ffe0000,
# where Wine must map the shared user data, and the program never starts:
# "wine: failed to map the shared user data: c0000018", exit status 1,
# about once in five thousand starts (measured on repeated starts of test
# executables and of a minimal program). Without randomisation the heap follows the loader's
# image and stays clear of it. Child processes inherit the setting, so a
# test's staged hosts are covered too.
if [ $# -lt 1 ]; then
  echo "usage: $0 LOADER [PROGRAM [ARGS...]]" >&2
  exit 2
fi
loader=$1
shift
if setarch -R true 2>/dev/null; then
  exec setarch -R "$loader" "$@"
fi
exec "$loader" "$@"
