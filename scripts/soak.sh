#!/usr/bin/env bash
# Long runs of the crash loops and the query storm: every durable write
# (settings save, clipboard and learning writes, backup import, index
# rebuild) killed ROUNDS times (default 1000) at random moments, the kinds
# side by side, then STORM_SECONDS (default 60) of query storm.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}
storm=${2:-60}
build=${KV_BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kv_storage_tests kv_ffi_tests

export KV_CRASH_ROUNDS=$rounds
mkdir -p "$build/soak"
declare -A runs=(
  [settings]="$build/core/storage/kv_storage_tests --gtest_filter=CrashTest.SettingsSave"
  [clipboard]="$build/core/storage/kv_storage_tests --gtest_filter=CrashTest.ClipboardWrites"
  [learning]="$build/core/storage/kv_storage_tests --gtest_filter=CrashTest.LearningWrites"
  [import]="$build/core/storage/kv_storage_tests --gtest_filter=CrashTest.BackupImport"
  [index]="$build/core/ffi-bridge/kv_ffi_tests --gtest_filter=IndexCrashTest.IndexRebuild"
)
echo "== $rounds kills per write kind"
declare -A pids
for kind in "${!runs[@]}"; do
  ${runs[$kind]} >"$build/soak/$kind.log" 2>&1 &
  pids[$kind]=$!
done
failed=0
for kind in settings clipboard learning import index; do
  if wait "${pids[$kind]}"; then result=passed; else result=FAILED; failed=1; fi
  printf '%-10s %6s kills  %s  %s\n' "$kind" "$rounds" "$result" "$(grep -o '([0-9]* ms)' "$build/soak/$kind.log" | tail -1)"
  [ "$result" = passed ] || tail -30 "$build/soak/$kind.log"
done

echo "== query storm, $storm s"
KV_STORM_SECONDS=$storm "$build/core/ffi-bridge/kv_ffi_tests" --gtest_filter='QueryStormTest.*' | grep -E 'query storm|OK|FAILED' || failed=1
exit $failed
