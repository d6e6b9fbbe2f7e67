#!/bin/sh
# Runs a test program on an X display, starting a virtual one (Xvfb) when there is none, so that a real
# window can be shown and grabbed.
#
# The X libraries' own start-up allocations outlive the leak check and libxkbcommon's keymap reading trips
# the strict string checks; both belong to libraries outside this program.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM_GALLERY:-xcb}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
fi
exec "$@"
