#!/usr/bin/env bash
# Runs a command inside a private Xvfb display with openbox binding no keys.
set -euo pipefail
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT
cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard><mouse></mouse></openbox_config>
XML
# Xvfb picks a free display itself and writes its number: two runs started
# at once never race for the same one.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
display=":$(head -n 1 "$dir/display")"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"
openbox --config-file "$dir/rc.xml" >"$dir/openbox.log" 2>&1 &
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
# openbox announces itself a moment before it redirects maps: a window mapped
# in between stays unmanaged for good. Wait until a probe window is managed.
for _ in $(seq 20); do
  xmessage -timeout 5 kv-probe >/dev/null 2>&1 &
  probe=$!
  managed=
  for _ in $(seq 20); do
    if xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 0x; then managed=1; break; fi
    sleep 0.025
  done
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
  [ -n "$managed" ] && break
done
for _ in $(seq 100); do xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 0x || break; sleep 0.02; done
unset QT_QPA_PLATFORM
"$@"
