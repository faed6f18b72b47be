#!/usr/bin/env bash
# Installs everything the launcher and its tests need on Debian 12, and fetches the
# xdelta3 sources into external/ (git-ignored). Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake pkg-config git ca-certificates
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libboost-date-time-dev libboost-regex-dev libboost-iostreams-dev
  libwxgtk3.2-dev libicu-dev libtinyxml-dev libcurl4-openssl-dev libb64-dev
  zlib1g-dev libdeflate-dev libpng-dev libssl-dev liblzma-dev
  libgtest-dev googletest
  xvfb xauth openbox trayer xdotool x11-utils libx11-dev
  nginx-light tinyproxy microsocks libio-socket-socks-perl
  zip unzip xdelta3 curl socat libxml2-utils python3 dpkg-dev
  python3-pil fonts-dejavu-core fonts-vlgothic
  cmake-data pngcheck
  clang libclang-rt-14-dev
  locales-all
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# Test peers are started by the tests themselves, never as system services.
for svc in nginx tinyproxy; do
  $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true
  $SUDO service "$svc" stop >/dev/null 2>&1 || true
done

# xdelta3 has no library package: build it from Debian's source package.
xd="$here/external/xdelta3"
if [ ! -f "$xd/xdelta3.c" ]; then
  if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
    $SUDO tee /etc/apt/sources.list.d/tirovander-src.sources >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${suite}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $SUDO apt-get update -q
  fi
  work="$(mktemp -d)"
  (cd "$work" && apt-get source --download-only xdelta3 >/dev/null 2>&1 && dpkg-source -x ./xdelta3_*.dsc src >/dev/null)
  srcdir="$work/src"
  [ -f "$srcdir/xdelta3.c" ] || srcdir="$(dirname "$(find "$work/src" -name xdelta3.c | head -n 1)")"
  mkdir -p "$here/external"
  rm -rf "$xd"
  cp -r "$srcdir" "$xd"
  rm -rf "$work"
fi
echo "setup: done"
