#!/usr/bin/env bash
# Checks the front end's module structure on a configured and built tree:
#   - the shell never links the launcher, and no module below the shell
#     links the shell (over CMake's own dependency graph);
#   - the preferences window neither links the services nor includes their
#     headers (its testing library may: the hot key manager behind a test);
#   - no product source outside the shell includes the delegate's headers;
#   - the launcher, its tests and tools included, sees nothing of the shell:
#     no tessarin/shell/ header, and its test and tool programs do not link
#     the shell (its tests together with the shell live in app/tests);
#   - the front end reaches the engine only through the bindings: no front-end
#     library links a core library other than the engine's shared one, no
#     product source outside app/bindings includes a core header ("kv/..."),
#     tests and tools include only the core's header-only test helpers, and
#     the program holds no core symbol;
#   - no front-end library but the services' links SQLite (the engine's
#     database is opened only by the engine);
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
for t in kv_app_shell kv_app_launcher kv_app_services kv_app_windows kv_app_base kv_app_preferences; do
  [[ -f "$graph/deps.dot.$t" ]] || fail "no target $t"
done
if links kv_app_shell kv_app_launcher; then fail "kv_app_shell links kv_app_launcher"; fi
if links kv_app_preferences kv_app_services; then fail "kv_app_preferences links kv_app_services"; fi
for t in kv_app_base kv_app_services kv_app_windows kv_app_launcher kv_app_preferences kv_app_views kv_app_platform kv_app_bindings; do
  [[ -f "$graph/deps.dot.$t" ]] || continue
  if links "$t" kv_app_shell; then fail "$t links kv_app_shell"; fi
  if links "$t" kv_app_platform_testing || links "$t" kv_app_shell_testing || links "$t" kv_app_preferences_testing; then
    fail "$t links a testing library"
  fi
done
for t in kv_app_launcher_tests tessarin-panel-shots; do
  [[ -f "$graph/deps.dot.$t" ]] || continue
  if links "$t" kv_app_shell; then fail "$t links kv_app_shell"; fi
done
for t in kv_app_platform_testing kv_app_shell_testing kv_app_preferences_testing; do
  if links tessarin "$t"; then fail "the program links $t"; fi
done
# The core's static libraries stay inside libkelvane_core: no front-end
# target links one, directly or through anything but the core itself (the
# dot files' edge comments read "// from -> to").
core_libs='kv_common|kv_matcher|kv_providers|kv_storage|kv_file_index|kv_ffi'
for t in tessarin kv_app_shell kv_app_base kv_app_launcher kv_app_services kv_app_windows kv_app_preferences \
         kv_app_views kv_app_platform kv_app_bindings; do
  [[ -f "$graph/deps.dot.$t" ]] || continue
  while IFS= read -r edge; do
    fail "$t links a core library: $edge"
  done < <(grep -oE "// [^ ]+ -> ($core_libs)\$" "$graph/deps.dot.$t" | sed 's|^// ||' \
           | grep -vE "^(kelvane_core|$core_libs) " | sort -u || true)
done

# The engine's database is the engine's: the only front-end library that links
# SQLite itself is the services', which reads copies of other programs'
# databases.
for t in tessarin kv_app_shell kv_app_base kv_app_launcher kv_app_windows kv_app_preferences kv_app_views \
         kv_app_platform kv_app_bindings; do
  [[ -f "$graph/deps.dot.$t" ]] || continue
  if grep -qE "// $t -> SQLite::SQLite3\$" "$graph/deps.dot.$t"; then fail "$t links SQLite"; fi
done

# ---- includes -----------------------------------------------------------------
# Product code below the shell (everything but the shell's own sources and
# headers, the composition root, tests and tools) never sees the delegate.
while IFS= read -r hit; do
  fail "includes the delegate: $hit"
done < <(grep -rnE '#include +"tessarin/shell/(app_delegate|application|modules|controller_parts)\.h"' app \
           --include='*.h' --include='*.cpp' \
         | grep -vE '^app/(shell/(src|include|tests|testing)/|main\.cpp|tests/|[a-z]+/(tests|tools)/)' || true)

# The launcher drives the rest of the program only through the base's
# interfaces (LauncherHost, ShellRequests, EngineEvents): no shell header in
# its sources, headers, tests or tools.
while IFS= read -r hit; do
  fail "the launcher includes a shell header: $hit"
done < <(grep -rnE '#include +[<"]tessarin/shell/' app/launcher --include='*.h' --include='*.cpp' --include='*.inc' || true)

# The preferences window shares only the base's and the platform's vocabulary
# with the services (key names, hot key slots, the mouse scroll status).
while IFS= read -r hit; do
  fail "the preferences window includes a services header: $hit"
done < <(grep -rnE '#include +[<"]tessarin/services/' app/preferences/src app/preferences/include \
           --include='*.h' --include='*.cpp' --include='*.inc' || true)

# Core headers: none in front-end product code outside the bindings; tests,
# testing libraries and tools may use the core's header-only test helpers.
while IFS= read -r hit; do
  fail "includes a core header: $hit"
done < <(grep -rnE '#include +[<"]kv/' app --include='*.h' --include='*.cpp' --include='*.inc' \
         | grep -vE '^app/bindings/' \
         | grep -vE '^app/([a-z_]+/)*(tests|testing|tools)/[^:]*:[0-9]+:#include +[<"]kv/testing/' || true)

# ---- no test doubles in the program -------------------------------------------
program="$build/app/tessarin"
if [[ -x "$program" ]]; then
  symbols=$(nm -C "$program")
  fakes=$(grep -c 'Fake' <<<"$symbols" || true)
  [[ "$fakes" == 0 ]] || fail "$program holds $fakes Fake symbols"
  # The engine's code lives in libkelvane_core only.
  core=$(grep -c ' kv::' <<<"$symbols" || true)
  [[ "$core" == 0 ]] || fail "$program holds $core core (kv::) symbols, e.g. $(grep -m1 ' kv::' <<<"$symbols")"
else
  fail "no program at $program"
fi

[[ $status == 0 ]] && echo "structure: ok"
exit $status
