#!/usr/bin/env bash
# Builds what the program needs (the program and the engine library, which is
# what `cmake --install` installs) and starts it. The tests, their doubles,
# the screenshot tools and the benchmarks are left to the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

# KV_JOBS: parallel build jobs, as for the test command.
jobs=${KV_JOBS:-$(nproc)}
build=${KV_BUILD_DIR:-build}
# Let ccache reuse objects across clones in other folders; depend mode: a
# cache miss costs no extra preprocessor run.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true

started=$(date +%s.%N)
# The test command's folder and flags (the product at its usual optimisation,
# line tables only), so that either command reuses what the other built. The
# tests and benchmarks are left out: their libraries are the test command's
# to install, and leaving them out changes no flag of the program's own.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
targets=(kelvane_core)
# The front end is configured only where Qt 6 is found.
if ninja -C "$build" -t targets all | grep '^tessarin:' >/dev/null; then targets+=(tessarin); fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
ended=$(date +%s.%N)
awk -v t0="$started" -v t1="$ended" -v jobs="$jobs" -v what="${targets[*]}" \
  'BEGIN { printf "Built %s in %.1f s (%d jobs)\n", what, t1 - t0, jobs }'

if [ -x "$build/app/tessarin" ]; then
  # The program itself then says which key opens its panel.
  echo "Starting Tessarin in the foreground: it keeps this terminal, and Ctrl+C here quits it."
  exec "$build/app/tessarin" "$@"
fi
echo "The front end is not built (Qt 6 was not found); the core library is at $build/core/ffi-bridge/libkelvane_core.so."
exit 1
