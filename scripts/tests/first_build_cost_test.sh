#!/usr/bin/env bash
# scripts/first-build-cost.sh with a stand-in cmake that records the cores
# each build may use and can fail as a compiler does: the two builds keep to
# the caller's own cores, on two halves that do not overlap, and a failed
# build shows the compiler's error. Exit 77: fewer than three cores to test on.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The caller's own cores but the first: a script that numbers its halves from
# 0 leaves this set.
mine=()
for range in $(taskset -cp $$ | sed 's/.*: //' | tr ',' ' '); do
  for (( c = ${range%-*}; c <= ${range#*-}; c++ )); do mine+=("$c"); done
done
if (( ${#mine[@]} < 3 )); then echo "fewer than three cores"; exit 77; fi
given=("${mine[@]:1}")
given_list=$(IFS=,; echo "${given[*]}")

mkdir "$work/bin"
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
[ "$1" = --build ] || exit 0
echo "$(taskset -cp $$ | sed 's/.*: //')" >>"$KV_TEST_CORES"
if [ -n "${KV_TEST_FAIL:-}" ]; then
  printf '%s\n' "[1/9] Building CXX object a.o" "FAILED: a.o" "g++ -c a.cpp -o a.o" \
    "a.cpp:3:5: error: 'boom' was not declared in this scope" "ninja: build stopped: subcommand failed."
  exit 1
fi
echo "[9/9] Linking CXX executable tessarin"
FAKE
chmod +x "$work/bin/cmake"

status=0
fail() { echo "FAIL: $*"; status=1; }

# Expands "1,3-4" into "1 3 4".
expand() {
  local out=() range c
  for range in $(echo "$1" | tr ',' ' '); do
    for (( c = ${range%-*}; c <= ${range#*-}; c++ )); do out+=("$c"); done
  done
  echo "${out[*]}"
}

export KV_TEST_CORES="$work/cores"
PATH="$work/bin:$PATH" taskset -c "$given_list" bash "$root/scripts/first-build-cost.sh" 1 >"$work/out" 2>&1 ||
  fail "the script failed: $(cat "$work/out")"
mapfile -t sets <"$KV_TEST_CORES"
(( ${#sets[@]} == 2 )) || fail "expected two builds, saw ${#sets[@]}"
seen=()
for set in "${sets[@]}"; do
  for c in $(expand "$set"); do
    [[ " ${given[*]} " == *" $c "* ]] || fail "a build ran on core $c, outside the cores $given_list it was given"
    [[ " ${seen[*]} " != *" $c "* ]] || fail "both builds ran on core $c"
    seen+=("$c")
  done
done
(( ${#seen[@]} == ${#given[@]} / 2 * 2 )) || fail "the builds had ${#seen[@]} of the ${#given[@]} cores given"

: >"$KV_TEST_CORES"
if KV_TEST_FAIL=1 PATH="$work/bin:$PATH" taskset -c "$given_list" bash "$root/scripts/first-build-cost.sh" 1 \
  >"$work/failed" 2>&1; then
  fail "a failed build did not fail the script"
fi
grep -q "error: 'boom' was not declared in this scope" "$work/failed" || fail "the compiler's error was not shown"
grep -q '^FAILED: a.o' "$work/failed" || fail "the failed step was not named"

if (( status != 0 )); then
  echo "--- output:"; cat "$work/out"; echo "--- output of the failed build:"; cat "$work/failed"
fi
exit $status
