#!/usr/bin/env bash
# Compiles glibc locales (UTF-8) into a folder of their own, for tests that
# run under Wine with LOCPATH pointing there: Wine takes the user language
# from LANG only when glibc knows the locale. Skips locales already built.
#   make-test-locales.sh <folder> <locale>...   e.g. fr_FR de_DE
set -euo pipefail
out=$1
shift
mkdir -p "$out"
for l in "$@"; do
  [ -d "$out/$l.UTF-8" ] || localedef -i "$l" -f UTF-8 "$out/$l.UTF-8"
done
