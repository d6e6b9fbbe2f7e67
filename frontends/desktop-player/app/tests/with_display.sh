#!/bin/sh
# Runs a test program on an X display, starting a virtual one (Xvfb with Mesa's software
# renderer) when there is none, so that the video widget gets an OpenGL context.
#
# Two sanitizer settings differ from the other tests, both for libraries outside this program:
# libxkbcommon's keymap reading trips the strict string checks, and the GL driver is unloaded
# before the leak check runs, so its start-up allocations show up unattributed.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
fi
exec "$@"
