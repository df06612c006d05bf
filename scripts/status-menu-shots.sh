#!/usr/bin/env bash
# Screenshots of the real status menu, its submenus and a toast, as a user
# sees them: the program runs in a private X display with a small tray host,
# its menu is opened by a click and walked with the keyboard.
#   bash scripts/status-menu-shots.sh OUTDIR [en|zh] [BUILD_DIR]
# Needs a build with tests (the tray host is a test tool).
set -euo pipefail
out=$(realpath -m "${1:?usage: status-menu-shots.sh OUTDIR [en|zh] [BUILD_DIR]}")
lang=${2:-en}
build=$(realpath "${3:-build}")
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/with-x11.sh" bash -s "$out" "$lang" "$build" <<'RUN'
set -euo pipefail
out=$1 lang=$2 build=$3
home=$(mktemp -d)
trap 'kill $app $host 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache
if [ "$lang" = zh ]; then export LANG=zh_CN.UTF-8 LANGUAGE=zh_CN; else export LANG=en_US.UTF-8; fi
"$build/app/shell/kv_tray_host" >/dev/null &
host=$!
sleep 0.5
"$build/app/tessarin" --login-item >"$out/tessarin-$lang.log" 2>&1 &
app=$!
sleep 4
shot() { sleep 0.6; import -window root -crop 1000x420+920+0 "$out/$lang-$1.png"; }
key() { xdotool key "$@"; sleep 0.25; }
# The tray host shows its icons from the right end of a bar at the top right.
xdotool mousemove 1904 16 click 3
shot menu
key Down Down Down Right; shot switcher
key Left Down Right; shot mouse
key Left Down Right; shot index
key Left Down Down Right; shot maintenance
key Down Down Down Down Return
sleep 0.4
import -window root -crop 700x160+610+900 "$out/$lang-toast.png"
RUN
