#!/usr/bin/env bash
# What a newcomer's first command costs from an empty compiler cache: the
# build of what the program needs (as scripts/run.sh does it) beside the
# build of every target. Both use the same compiler flags and run at the same
# time, each in a clone of its own with an empty ccache folder and pinned to
# its own half of the cores, so that whatever else loads the machine falls on
# both alike. A build that fails prints FAILED and the compiler's error, not
# a time, and the script exits non-zero.
# Usage: bash scripts/first-build-cost.sh [JOBS]
#   JOBS: parallel jobs for each build (default: half the cores each).
set -euo pipefail
cd "$(dirname "$0")/.."
# The cores this script may use (under `taskset -c 4-7`, those four), listed
# one by one: "0,2,4-7" gives 0 2 4 5 6 7.
allowed=()
for range in $(taskset -cp $$ | sed 's/.*: //' | tr ',' ' '); do
  first=${range%-*} last=${range#*-}
  for (( c = first; c <= last; c++ )); do allowed+=("$c"); done
done
cores=${#allowed[@]}
half=$(( cores / 2 ))
if (( half < 1 )); then
  echo "Two builds side by side need at least 2 cores; this script may use $cores." >&2
  exit 2
fi
# Its two halves, as taskset lists them.
join() { local IFS=,; echo "$*"; }
firstHalf=$(join "${allowed[@]:0:half}")
secondHalf=$(join "${allowed[@]:half:half}")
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
  # a pipe it would give a subshell's. The build's own output goes to a file
  # of its own, whose last line is the step count.
  CCACHE_DIR="$work/ccache-$name" CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true \
    taskset -c "$cpus" bash -c '
      set -euo pipefail
      tree=$1 jobs=$2; shift 2
      cmake -S "$tree" -B "$tree/build" -G Ninja "${@:1:3}" >/dev/null
      targets=("${@:4}")
      cmake --build "$tree/build" -j "$jobs" ${targets[@]:+--target "${targets[@]}"} >"$tree.build-out" 2>&1
      tail -1 "$tree.build-out"
      times >"$tree.times"
      tail -1 "$tree.times"' _ "$tree" "$jobs" "${flags[@]}" "$@" >"$work/log-$name" 2>&1 || rc=$?
  t1=$(date +%s.%N)
  if (( rc != 0 )); then
    # The compiler's error: ninja's output from the first failed step on
    # (the build's last lines when the step cannot be found); the configure
    # step's error otherwise.
    {
      echo "FAILED"
      cat "$work/log-$name"
      if [ -s "$tree.build-out" ]; then
        if grep -q '^FAILED: ' "$tree.build-out"; then
          sed -n '/^FAILED: /,$p' "$tree.build-out" | head -60
        else
          tail -30 "$tree.build-out"
        fi
      fi
    } >"$work/result-$name"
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

echo "first build from an empty compiler cache, side by side, $cores cores ($(join "${allowed[@]}")), load $(cut -d' ' -f1-3 /proc/loadavg)"
measure program-only "$firstHalf" kelvane_core tessarin &
a=$!
measure every-target "$secondHalf" &
b=$!
wait "$a" "$b"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for name in program-only every-target; do
  if head -1 "$work/result-$name" | grep -q '^FAILED'; then
    echo "$name: the build FAILED:"
    tail -n +2 "$work/result-$name"
    status=1
  else
    cat "$work/result-$name"
  fi
done
exit $status
