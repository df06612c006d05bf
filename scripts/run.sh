#!/usr/bin/env bash
# Builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${KV_BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/app/tessarin" ]; then
  exec "$build/app/tessarin" "$@"
fi
echo "The front end is not built yet; the core library is at $build/core/ffi-bridge/libkelvane_core.so."
