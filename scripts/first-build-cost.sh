#!/usr/bin/env bash
# What a newcomer's first command costs from an empty compiler cache: the
# build of what the program needs (as scripts/run.sh does it) beside the
# build of every target, the way the first command used to build. Each runs
# in a clone of its own with an empty ccache folder, one after the other.
# Usage: bash scripts/first-build-cost.sh [JOBS]   (default: KV_JOBS or nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-${KV_JOBS:-$(nproc)}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/src"

measure() {  # name, configure flags..., --, targets...
  local name=$1; shift
  local flags=() targets=()
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done; shift
  targets=("$@")
  export TARGETS
  local tree="$work/$name"
  cp -r "$work/src" "$tree"
  export CCACHE_DIR="$work/ccache-$name" CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
  mkdir -p "$CCACHE_DIR"
  local t0 t1
  t0=$(date +%s.%N)
  # `times` gives the CPU time of the build's processes (its second line); in
  # a pipe it would give a subshell's.
  bash -c '
    cmake -S "$1" -B "$1/build" -G Ninja "${@:3}" >/dev/null &&
      cmake --build "$1/build" -j "$2" ${TARGETS:+--target $TARGETS} | tail -1
    times >"$1.times" && tail -1 "$1.times"' _ "$tree" "$jobs" "${flags[@]}" > "$work/log-$name"
  t1=$(date +%s.%N)
  awk -v n="$name" -v t0="$t0" -v t1="$t1" -v j="$jobs" '
    /^\[/ { steps = $1 }
    /^[0-9]+m[0-9.]+s [0-9]+m[0-9.]+s$/ {
      split($1, u, /[ms]/); split($2, y, /[ms]/); cpu = u[1] * 60 + u[2] + y[1] * 60 + y[2]
    }
    END { printf "%-24s %-10s wall %7.1f s  cpu %8.1f s  (%d jobs, empty cache)\n", n, steps, t1 - t0, cpu, j }' \
    "$work/log-$name"
}

echo "first build from an empty compiler cache, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
TARGETS="kelvane_core tessarin" measure program-only \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" --
TARGETS="" measure every-target-as-before -DCMAKE_BUILD_TYPE=RelWithDebInfo --
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
