#!/bin/sh
# Runs one test command in a throw-away home: HOME and the XDG folders point into a fresh temporary folder
# that is removed afterwards, so tests never read or write the real user's settings, logs or presets.
# With --xvfb the command runs under a virtual X server with software OpenGL, its screen 1280 x 1024 unless
# --screen=WIDTHxHEIGHT follows.
set -u
use_xvfb=0
screen=1280x1024
if [ "${1:-}" = "--xvfb" ]; then
  use_xvfb=1
  shift
  case "${1:-}" in
    --screen=*) screen=${1#--screen=}; shift ;;
  esac
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/quillon-test.XXXXXX") || exit 1
trap 'rm -rf "$sandbox"' EXIT INT TERM
mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/runtime" "$sandbox/tmp"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export TMPDIR="$sandbox/tmp"
# protect_shadow_gap=0 lets the CUDA runtime map its memory under AddressSanitizer. intercept_tls_get_addr=0:
# the leak check at exit then reaches thread-local blocks through the threads' own records; its separate list
# of them held a block at a bogus address in the tests under X (the OpenGL driver's), and reading it crashed
# the check now and then ("Tracer caught signal 11") after the test itself had passed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-protect_shadow_gap=0:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Known leaks of third-party libraries (see the file) are not the tests' failures.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0}"

case " $* " in
  *" --gtest_list_tests "*) use_xvfb=0 ;;  # listing the cases needs no display
esac

if [ "$use_xvfb" = 1 ]; then
  unset QT_QPA_PLATFORM
  export LIBGL_ALWAYS_SOFTWARE=1
  # No session bus for the test: Qt's X11 platform would try the user's (or fail and leak its attempt).
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  # Software rendering on the test's own thread: no rasteriser threads still running when the leak check stops
  # the process at exit (it can crash on them), and no extra load on a shared machine.
  export LP_NUM_THREADS=0
  xvfb-run -a -s "-screen 0 ${screen}x24" "$@"
else
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  "$@"
fi
