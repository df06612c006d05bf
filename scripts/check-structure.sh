#!/usr/bin/env bash
# Checks the front end's module structure on a configured and built tree:
#   - the shell never links the launcher, and no module below the shell
#     links the shell (over CMake's own dependency graph);
#   - no product source outside the shell includes the delegate's headers;
#   - the program holds no test double (no "Fake" symbol in it).
# Usage: scripts/check-structure.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0
fail() {
  echo "structure: $*" >&2
  status=1
}

# ---- links ------------------------------------------------------------------
graph=$(mktemp -d)
trap 'rm -rf "$graph"' EXIT
cmake --graphviz="$graph/deps.dot" -S . -B "$build" >/dev/null
# deps.dot.<target> holds the target and everything it links, transitively.
links() { grep -q "\[ label = \"$2\"" "$graph/deps.dot.$1"; }
for t in kv_app_shell kv_app_launcher kv_app_services kv_app_windows kv_app_shell_base; do
  [[ -f "$graph/deps.dot.$t" ]] || fail "no target $t"
done
if links kv_app_shell kv_app_launcher; then fail "kv_app_shell links kv_app_launcher"; fi
for t in kv_app_shell_base kv_app_services kv_app_windows kv_app_launcher kv_app_preferences kv_app_views kv_app_platform kv_app_bindings; do
  [[ -f "$graph/deps.dot.$t" ]] || continue
  if links "$t" kv_app_shell; then fail "$t links kv_app_shell"; fi
  if links "$t" kv_app_platform_testing || links "$t" kv_app_shell_testing || links "$t" kv_app_preferences_testing; then
    fail "$t links a testing library"
  fi
done
for t in kv_app_platform_testing kv_app_shell_testing kv_app_preferences_testing; do
  if links tessarin "$t"; then fail "the program links $t"; fi
done

# ---- includes -----------------------------------------------------------------
# Product code below the shell (everything but the shell's own sources and
# headers, the composition root, tests and tools) never sees the delegate.
while IFS= read -r hit; do
  fail "includes the delegate: $hit"
done < <(grep -rnE '#include +"tessarin/shell/(app_delegate|application|modules|controller_parts)\.h"' app \
           --include='*.h' --include='*.cpp' \
         | grep -vE '^app/(shell/(src|include|tests|testing)/|main\.cpp|[a-z]+/(tests|tools)/)' || true)

# ---- no test doubles in the program -------------------------------------------
program="$build/app/tessarin"
if [[ -x "$program" ]]; then
  fakes=$(nm -C "$program" | grep -c 'Fake' || true)
  [[ "$fakes" == 0 ]] || fail "$program holds $fakes Fake symbols"
else
  fail "no program at $program"
fi

[[ $status == 0 ]] && echo "structure: ok"
exit $status
