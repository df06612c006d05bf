#!/usr/bin/env bash
# Installs the Debian packages that are missing, and runs unattended.
#   deps.sh run    what building and running the program need
#   deps.sh test   that, plus the tests', the fuzzers', the benchmarks' peers
#                  and the X11 test tools (the default)
set -euo pipefail

what=${1:-test}
case "$what" in
  run | test) ;;
  *) echo "usage: deps.sh [run|test]" >&2; exit 2 ;;
esac

# Building and running: the compiler, the libraries, and what the program
# starts or reads at run time (ripgrep for content search, xdg-open,
# gsettings, the fonts of the Chinese interface, and the certificate
# authorities that libcurl only recommends: without them the update check
# and the currency rates fail on every secure server).
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev libicu-dev libtbb-dev nlohmann-json3-dev libtomlplusplus-dev
  libroaring-dev libxxhash-dev libssl-dev libcurl4-openssl-dev
  qt6-base-dev qt6-svg-dev libxkbcommon-x11-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-xtest0-dev libxcb-record0-dev libxcb-xkb-dev libxcb-xinput-dev
  libxcb-res0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-shape0-dev libxcb-dpms0-dev
  liblz4-dev libarchive-dev qt6-pdf-dev zlib1g-dev
  ripgrep fonts-noto-cjk xdg-utils libglib2.0-bin gsettings-desktop-schemas dbus-daemon ca-certificates
)
if [ "$what" = test ]; then
  packages+=(
    git libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
    clang libclang-rt-14-dev                       # fuzzing
    xvfb xauth openbox xdotool x11-utils x11-xserver-utils x11-apps xterm imagemagick # X11 tests
    fzf plocate fd-find                            # the benchmarks' peers
  )
fi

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
