#!/usr/bin/env bash
# Native fuzzing of the readers (fuzz/): clang's libFuzzer with the address
# and undefined-behaviour sanitizers, built into build/fuzz.
#
#   scripts/fuzz.sh --list                  target names, one a line
#   scripts/fuzz.sh TARGET [SECONDS] [ARGS] fuzz one target (default 60 s; 0 = until stopped);
#                                           the stored corpus fuzz/corpus/TARGET is then minimised
#                                           (hand-written seeds stay) with the new inputs merged in;
#                                           ARGS go to libFuzzer (e.g. -runs=10000000 -jobs=2)
#   scripts/fuzz.sh --regress [SECONDS]     every target over its stored corpus, then new inputs
#                                           for SECONDS (default 30) each; the corpus is not changed
#   scripts/fuzz.sh --build                 build only
#   scripts/fuzz.sh --differential [RUNS] [COMMIT]
#                                           the XML reader of this tree against the reader of COMMIT
#                                           (default: reference_commit below) for RUNS executions
#                                           (default 1000000) over the stored corpus of xml_reader and
#                                           new inputs: same verdict, same tree (xml_differential); the
#                                           reference's libs/xparam goes to build/fuzz/reference-SHA,
#                                           the build to build/fuzz-diff; the corpus is not changed
#
# Findings (crash-*, leak-*, timeout-*, oom-*) are written to build/fuzz/artifacts/TARGET/;
# reproduce one with build/fuzz/TARGET FILE (build/fuzz-diff/artifacts/ and
# build/fuzz-diff/xml_differential FILE for --differential). Any finding makes the command fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
# The reader --differential holds the working tree's against by default: the
# one before the reader's rewrite.
reference_commit=123f67d1ef3aaaf7416c085866c674d4172eed1a

# xml_differential is left out: it needs a reference reader (--differential).
targets() {
  local f
  for f in "$root"/fuzz/*.cpp; do
    f=$(basename "$f" .cpp)
    [ "$f" = xml_differential ] || echo "$f"
  done
}

build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${launcher[@]}" >/dev/null
  fi
  cmake --build "$build" -j "${OX_FUZZ_BUILD_JOBS:-2}" >/dev/null
}

check_target() {
  [[ " $(targets | tr '\n' ' ') " == *" $1 "* ]] || { echo "fuzz: no target '$1' (scripts/fuzz.sh --list)" >&2; exit 2; }
}

# libFuzzer arguments common to every run of TARGET.
common_args() {
  local target=$1 dict=
  mkdir -p "$build/logs"
  case $target in
    xml_reader) dict=$root/fuzz/dict/xml.dict ;;
    *) [ -f "$root/fuzz/dict/$target.dict" ] && dict=$root/fuzz/dict/$target.dict ;;
  esac
  mkdir -p "$build/artifacts/$target"
  printf '%s\n' -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "-artifact_prefix=$build/artifacts/$target/"
  [ -n "$dict" ] && printf '%s\n' "-dict=$dict"
  return 0
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Fuzzes TARGET: new inputs go to a scratch corpus first. Then the stored
# corpus is minimised: the hand-written seeds (named files) stay, and the
# generated inputs (named by their SHA-1) are replaced by the smallest set
# that keeps the coverage of everything seen, so the repository does not bloat.
run_target() {
  local target=$1 seconds=$2
  shift 2
  local corpus=$root/fuzz/corpus/$target scratch fresh rc=0
  mkdir -p "$corpus"
  scratch=$(mktemp -d)
  fresh=$(mktemp -d)
  mapfile -t args < <(common_args "$target")
  "$build/$target" "${args[@]}" -max_total_time="$seconds" "$@" "$scratch" "$corpus" || rc=$?
  if "$build/$target" -merge=1 "-artifact_prefix=$build/artifacts/$target/" "$fresh" "$corpus" "$scratch" \
      >"$build/logs/$target.merge.log" 2>&1; then
    local seeds f
    seeds=$(find "$corpus" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec sha1sum {} + | cut -d' ' -f1)
    find "$corpus" -maxdepth 1 -type f -regex '.*/[0-9a-f]\{40\}' -delete
    for f in "$fresh"/*; do
      [ -e "$f" ] || continue
      grep -qx "$(basename "$f")" <<<"$seeds" || cp "$f" "$corpus/"
    done
    echo "fuzz: corpus of $target: $(find "$corpus" -type f | wc -l) files"
  else
    echo "fuzz: merging failed, corpus unchanged (log $build/logs/$target.merge.log)" >&2
    [ "$rc" -ne 0 ] || rc=1
  fi
  rm -rf "$scratch" "$fresh"
  return $rc
}

# One target over its stored corpus, then SECONDS of new inputs; a summary line,
# the log's tail on failure.
regress_target() {
  local target=$1 seconds=$2 scratch log rc=0
  scratch=$(mktemp -d)
  log=$build/logs/$target.log
  mkdir -p "$build/logs"
  mapfile -t args < <(common_args "$target")
  "$build/$target" "${args[@]}" -max_total_time="$seconds" "$scratch" "$root/fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
  rm -rf "$scratch"
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $target ok: ${execs:-?} executions, ${cov:-no coverage line}"
  else
    echo "fuzz: $target FAILED (exit $rc), log $log:"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|#[0-9]+ +0x' "$log" | head -40 || tail -40 "$log"
  fi
  return $rc
}

# xml_differential against COMMIT for RUNS executions; libFuzzer's final
# stats, and the finding on failure.
differential() {
  local runs=$1 commit=$2 sha ref diff=$root/build/fuzz-diff scratch log rc=0
  sha=$(git -C "$root" rev-parse --verify --quiet "$commit^{commit}") ||
    { echo "fuzz: no commit '$commit'" >&2; exit 2; }
  ref=$build/reference-${sha:0:12}
  if [ ! -f "$ref/libs/xparam/portable.cmake" ]; then
    rm -rf "$ref"
    mkdir -p "$ref"
    git -C "$root" archive "$sha" libs/xparam | tar -x -C "$ref"
  fi
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$diff" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DOX_FUZZ_REFERENCE_DIR=$ref" "${launcher[@]}" >/dev/null
  cmake --build "$diff" -j "${OX_FUZZ_BUILD_JOBS:-2}" --target xml_differential >/dev/null
  mkdir -p "$diff/artifacts" "$diff/logs"
  scratch=$(mktemp -d)
  log=$diff/logs/xml_differential.log
  echo "fuzz: xml_differential, this tree against ${sha:0:12}, $runs runs (log $log)"
  "$diff/xml_differential" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "-runs=$runs" \
    "-dict=$root/fuzz/dict/xml.dict" "-artifact_prefix=$diff/artifacts/" \
    "$scratch" "$root/fuzz/corpus/xml_reader" >"$log" 2>&1 || rc=$?
  rm -rf "$scratch"
  grep -E '^(stat::|Done )' "$log" || true
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: xml_differential ok: the readers agree"
  else
    echo "fuzz: xml_differential FAILED (exit $rc):"
    # The stack only for a crash inside a reader: a difference says it all.
    local frames='|#[0-9]+ +0x'
    grep -q '^readers differ' "$log" && frames=
    grep -E "readers differ|ERROR|SUMMARY|runtime error|Test unit written$frames" "$log" | head -40 || tail -40 "$log"
  fi
  return $rc
}

case ${1:-} in
  --list) targets ;;
  --build) build_targets ;;
  --differential) differential "${2:-1000000}" "${3:-$reference_commit}" ;;
  --regress)
    seconds=${2:-30}
    build_targets
    failed=0
    for t in $(targets); do regress_target "$t" "$seconds" || failed=1; done
    exit $failed
    ;;
  ""|-h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; [ -n "${1:-}" ] ;;
  -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
  *)
    target=$1
    seconds=${2:-60}
    shift $(( $# >= 2 ? 2 : 1 ))
    check_target "$target"
    build_targets
    run_target "$target" "$seconds" "$@"
    ;;
esac
