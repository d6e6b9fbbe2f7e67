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
  libsdl2-dev liblua5.4-dev libstb-dev
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev qt6-svg-dev fonts-dejavu-core
  libpng-dev libjpeg62-turbo-dev
  xvfb xauth sox clang-format
  libepoxy-dev libtinygltf-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev libicu-dev
  libgl1-mesa-dri libvorbis-dev fonts-dotgothic16
)

# Commands the scripts call that a machine may already have from elsewhere than Debian (Node.js from its own
# packages, say): the Debian package is installed only when the command is missing.
commands=(npm:npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
for entry in "${commands[@]}"; do
  command -v "${entry%%:*}" >/dev/null 2>&1 || missing+=("${entry#*:}")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: these Debian packages are missing and sudo is not installed; as root, run:" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The embedded IBM Plex faces of the launcher and the debugger toolkit come from the pinned npm package,
# unpacked into the cache folder their builds look in (ZELVO_PLEX_DIR, ZELVO_TORVEL_PLEX_DIR); nothing of it
# is committed.
plex_version=6.4.1
plex_dir="${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/ibm-plex-${plex_version}"
plex_faces=(
  IBM-Plex-Sans/fonts/complete/woff/IBMPlexSans-Regular.woff
  IBM-Plex-Sans/fonts/complete/woff/IBMPlexSans-SemiBold.woff
  IBM-Plex-Mono/fonts/complete/woff/IBMPlexMono-Regular.woff
  IBM-Plex-Mono/fonts/complete/woff/IBMPlexMono-Medium.woff
)
plex_missing=0
for face in "${plex_faces[@]}"; do [ -f "$plex_dir/$face" ] || plex_missing=1; done
if [ "$plex_missing" = 1 ]; then
  echo "setup: fetching @ibm/plex@${plex_version}"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "@ibm/plex@${plex_version}" >/dev/null)
  mkdir -p "$plex_dir"
  members=()
  for face in "${plex_faces[@]}"; do members+=("package/$face"); done
  tar -xzf "$tmp/ibm-plex-${plex_version}.tgz" -C "$plex_dir" --strip-components=1 "${members[@]}" package/LICENSE.txt
  rm -rf "$tmp"
fi

# The icons of the launcher (its two alerts) and of the debugger toolkit come from the pinned lucide-static
# package, unpacked into the cache folder their builds look in (ZELVO_LUCIDE_DIR, ZELVO_TORVEL_LUCIDE_DIR);
# nothing of it is committed.
lucide_version=1.23.0
lucide_dir="${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/lucide-static-${lucide_version}"
lucide_icons=(audio-lines bookmark bug building-2 calendar check chevron-down chevron-right circle-alert circle-play
  code cpu download eye folder-open ghost grid-3x3 history link-2 list map memory-stick minus monitor palette pause
  play plus rotate-ccw rotate-cw save scroll-text sliders-horizontal square step-forward sun-moon tag trash-2
  triangle-alert user users workflow x zap)
lucide_missing=0
for icon in "${lucide_icons[@]}"; do [ -f "$lucide_dir/icons/$icon.svg" ] || lucide_missing=1; done
if [ "$lucide_missing" = 1 ]; then
  echo "setup: fetching lucide-static@${lucide_version}"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent "lucide-static@${lucide_version}" >/dev/null)
  mkdir -p "$lucide_dir"
  members=()
  for icon in "${lucide_icons[@]}"; do members+=("package/icons/$icon.svg"); done
  tar -xzf "$tmp/lucide-static-${lucide_version}.tgz" -C "$lucide_dir" --strip-components=1 \
    "${members[@]}" package/LICENSE
  rm -rf "$tmp"
fi
