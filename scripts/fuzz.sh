#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, ASan/UBSan) and runs
# each for SECONDS (default 600), as many at once as there are cores
# (KV_FUZZ_JOBS to choose; the build uses as many). Every run starts from the
# checked-in seeds and the inputs earlier runs found (kept in the build folder); whatever makes a
# target fail is saved in <build>/artifacts. Prints the runs per target and
# exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${KV_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${KV_FUZZ_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export CCACHE_DEPEND=true  # a cache miss costs no extra preprocessor run

source scripts/stages.sh

build_fuzz() {
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
    cmake --build "$build" -j "$jobs"
}
stage "fuzz build" build_fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=()
for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
  local t=$1 rc=0
  mkdir -p "$build/corpus/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"
run_all() {
  local running=0 t
  for t in "${targets[@]}"; do
    rm -f "$build/logs/$t.rc"
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
    run_one "$t" &
    running=$((running + 1))
  done
  wait
}
stage "fuzz runs" run_all
failed=0
declare -A status
for t in "${targets[@]}"; do
  if [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" = 0 ]; then status[$t]=ok; else status[$t]=FOUND; failed=1; fi
done

printf '%-16s %14s  %s\n' target runs result
for t in "${targets[@]}"; do
  runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' | tail -1)
  printf '%-16s %14s  %s\n' "$t" "${runs:-?}" "${status[$t]}"
  if [ "${status[$t]}" != ok ]; then
    echo "---- $t ($build/logs/$t.log)"
    grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$build/logs/$t.log" | head -20 || true
  fi
done
exit $failed
