#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (all tests, the
# X11 ones under Xvfb with openbox), a sanitizer build of the core tests,
# after the check of the front end's module structure, and a short run of
# each fuzz target (clang).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall and CPU time, printed at the end so that a change that
# makes the command slower shows.
source scripts/stages.sh
export KV_STAGE_LOG
KV_STAGE_LOG=$(mktemp)
trap 'print_stages; rm -f "$KV_STAGE_LOG"' EXIT

stage deps bash scripts/deps.sh test

# KV_JOBS: parallel jobs for the builds, the tests and the fuzz runs.
jobs=${KV_JOBS:-$(nproc)}
export KV_FUZZ_JOBS=${KV_FUZZ_JOBS:-$jobs}
# Let ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Depend mode: a cache miss costs no extra preprocessor run.
export CCACHE_DEPEND=true
build=${KV_BUILD_DIR:-build}
asan=${KV_ASAN_BUILD_DIR:-build-asan}

# The product at its usual optimisation with line tables only (back traces
# keep their lines); the tests and tools build cheaper still (KvHelpers.cmake).
build_normal() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON >/dev/null &&
    cmake --build "$build" -j "$jobs"
}
# Line tables are all the sanitizers' reports need. The product's libraries
# are only tested here, so they compile in batches too (KvHelpers.cmake).
build_asan() {
  cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DKV_SANITIZE=ON -DKV_BUILD_APP=OFF -DKV_BUILD_BENCH=OFF -DKV_PRODUCT_UNITY_BATCH=8 >/dev/null &&
    cmake --build "$asan" -j "$jobs"
}
stage "normal build" build_normal
stage "sanitizer build" build_asan

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== front-end module structure"
stage "module structure" bash scripts/check-structure.sh "$build" || status=1

echo "== sanitizer build: core tests"
# The crash loops run their full count in the normal build; here a few
# rounds check the same code under the sanitizers.
stage "sanitizer tests" bash -c "cd '$asan' && KV_CRASH_ROUNDS=${KV_CRASH_ROUNDS:-8} ctest --output-on-failure --timeout 300 -j $jobs -LE x11" || status=1

echo "== X11 tests under Xvfb"
if (cd "$build" && ctest -N -L x11 | grep -q 'Total Tests: [1-9]'); then
  stage "X11 tests" bash scripts/with-x11.sh bash -c "cd '$build' && ctest --output-on-failure --timeout 300 -L x11" || status=1
fi

echo "== all other tests"
stage "other tests" bash -c "cd '$build' && ctest --output-on-failure --timeout 300 -j $jobs -LE x11" || status=1

# A short run of every fuzz target (scripts/fuzz.sh runs them longer).
# (scripts/fuzz.sh notes its build and its runs as two stages.)
KV_FUZZ_BUILD_DIR=${KV_FUZZ_BUILD_DIR:-build-fuzz} bash scripts/fuzz.sh "${KV_FUZZ_SECONDS:-20}" || status=1
exit $status
