# Sourced by the test scripts. `stage NAME COMMAND...` runs COMMAND and notes
# its wall time and CPU time (user + system of everything it ran) in the file
# KV_STAGE_LOG (when set); `print_stages` shows the notes as a table.
stage() {
  local name=$1 rc=0 t0 t1 c0 c1 f
  shift
  f=$(mktemp)
  t0=$(date +%s.%N)
  times >"$f"
  "$@" || rc=$?
  times >>"$f"
  t1=$(date +%s.%N)
  if [ -n "${KV_STAGE_LOG:-}" ]; then
    # `times` prints the shell's own and then its children's user and system time.
    awk -v name="$name" -v t0="$t0" -v t1="$t1" -v rc="$rc" '
      function sec(s,  a) { split(s, a, /[ms]/); return a[1] * 60 + a[2] }
      NR == 2 { c0 = sec($1) + sec($2) }
      NR == 4 { c1 = sec($1) + sec($2) }
      END { printf "%-24s %8.1f %9.1f  %s\n", name, t1 - t0, c1 - c0, rc == 0 ? "ok" : "FAILED" }' "$f" >>"$KV_STAGE_LOG"
  fi
  rm -f "$f"
  return $rc
}
print_stages() {
  [ -n "${KV_STAGE_LOG:-}" ] && [ -s "$KV_STAGE_LOG" ] || return 0
  echo "== time per stage (seconds)"
  printf '%-24s %8s %9s\n' stage wall cpu
  cat "$KV_STAGE_LOG"
}
