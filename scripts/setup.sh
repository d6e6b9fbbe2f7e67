#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Zelvo needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  cc65 binutils-arm-none-eabi
  libssl-dev zlib1g-dev libfmt-dev libspdlog-dev
  libtomlplusplus-dev nlohmann-json3-dev libcurl4-openssl-dev
  libsdl2-dev liblua5.4-dev
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev qt6-svg-dev fonts-dejavu-core
  xvfb xauth sox clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
