#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the optimised programs and the demo ROMs, and starts the
# player on the demo ROMs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

roms="build/release/roms"
player="build/release/frontends/desktop-player/zelvo_classic"
if [ -x "$player" ]; then
  # The player lists the ROMs under ./roms/<system>/ of its working directory.
  mkdir -p build/release/play/roms/snes build/release/play/roms/gba
  cp "$roms/zelvo-demo.sfc" build/release/play/roms/snes/
  cp "$roms/zelvo-demo.gba" build/release/play/roms/gba/
  cd build/release/play
  exec "../frontends/desktop-player/zelvo_classic"
fi
echo "The desktop player is not built yet. The demo ROMs are ready:"
echo "  $roms/zelvo-demo.sfc"
echo "  $roms/zelvo-demo.gba"
