#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only when something is missing. Runs unattended.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libsqlite3-dev libicu-dev libtbb-dev nlohmann-json3-dev libtomlplusplus-dev
  libroaring-dev libxxhash-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libxkbcommon-x11-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-xtest0-dev libxcb-record0-dev libxcb-xkb-dev libxcb-xinput-dev
  libxcb-res0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-shape0-dev libxcb-dpms0-dev
  liblz4-dev libarchive-dev qt6-pdf-dev zlib1g-dev
  ripgrep fonts-noto-cjk xdg-utils libglib2.0-bin gsettings-desktop-schemas dbus-daemon
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils x11-apps xterm imagemagick
  fzf plocate fd-find
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
