#!/usr/bin/env bash
# What a newcomer's first command costs from an empty compiler cache: the
# build of what the program needs (as scripts/run.sh does it) beside the
# build of every target. Both use the same compiler flags and run at the same
# time, each in a clone of its own with an empty ccache folder and pinned to
# its own half of the cores, so that whatever else loads the machine falls on
# both alike. A build that fails prints FAILED, not a time, and the script
# exits non-zero.
# Usage: bash scripts/first-build-cost.sh [JOBS]
#   JOBS: parallel jobs for each build (default: half the cores each).
set -euo pipefail
cd "$(dirname "$0")/.."
cores=$(nproc)
half=$(( cores / 2 ))
if (( half < 1 )); then
  echo "Two builds side by side need at least 2 cores; this machine has $cores." >&2
  exit 2
fi
jobs=${1:-$half}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
git clone -q . "$work/src"

flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# name, cpu list, targets... Writes "$work/result-NAME": one line of figures,
# or FAILED.
measure() {
  local name=$1 cpus=$2; shift 2
  local tree="$work/$name"
  cp -r "$work/src" "$tree"
  mkdir -p "$work/ccache-$name"
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  # `times` gives the CPU time of the build's processes (its second line); in
  # a pipe it would give a subshell's. pipefail: a failed build must fail
  # here, not vanish behind `tail`.
  CCACHE_DIR="$work/ccache-$name" CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true \
    taskset -c "$cpus" bash -c '
      set -euo pipefail
      tree=$1 jobs=$2; shift 2
      cmake -S "$tree" -B "$tree/build" -G Ninja "${@:1:3}" >/dev/null
      targets=("${@:4}")
      cmake --build "$tree/build" -j "$jobs" ${targets[@]:+--target "${targets[@]}"} | tail -1
      times >"$tree.times"
      tail -1 "$tree.times"' _ "$tree" "$jobs" "${flags[@]}" "$@" >"$work/log-$name" 2>&1 || rc=$?
  t1=$(date +%s.%N)
  if (( rc != 0 )); then
    { echo "FAILED"; tail -20 "$work/log-$name"; } >"$work/result-$name"
    return 0
  fi
  awk -v n="$name" -v t0="$t0" -v t1="$t1" -v j="$jobs" -v c="$cpus" '
    /^\[/ { steps = $1 }
    /^[0-9]+m[0-9.]+s [0-9]+m[0-9.]+s$/ {
      split($1, u, /[ms]/); split($2, y, /[ms]/); cpu = u[1] * 60 + u[2] + y[1] * 60 + y[2]
    }
    END { printf "%-14s %-10s wall %7.1f s  cpu %8.1f s  (%d jobs on cores %s, empty cache)\n", n, steps, t1 - t0, cpu, j, c }' \
    "$work/log-$name" >"$work/result-$name"
}

echo "first build from an empty compiler cache, side by side, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
measure program-only "0-$(( half - 1 ))" kelvane_core tessarin &
a=$!
measure every-target "$half-$(( 2 * half - 1 ))" &
b=$!
wait "$a" "$b"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for name in program-only every-target; do
  if head -1 "$work/result-$name" | grep -q '^FAILED'; then
    echo "$name: the build FAILED; its last lines:"
    tail -n +2 "$work/result-$name"
    status=1
  else
    cat "$work/result-$name"
  fi
done
exit $status
