#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Exit status is non-zero on any failure.
#   VELQUIN_SANITIZE=1 ./test.sh   builds and tests with address and undefined-behaviour sanitizers
#                                  (without the benchmarks, the speech and the pose tables)
set -euo pipefail
cd "$(dirname "$0")"

bash setup/install-deps.sh
bash setup/fetch-assets.sh

build=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
ctest_args=()
if [ "${VELQUIN_SANITIZE:-0}" = 1 ]; then
  build=build-sanitize
  # The benchmarks' figures mean nothing under the sanitizers.
  cmake_args+=(-DVELQUIN_SANITIZE=ON -DVELQUIN_BENCHMARKS=OFF)
  # The speech tables hear minutes of real audio per case, and the pose tables run a million
  # frames through the body modes; both run in the plain build, and under the sanitizers they
  # would take CI past its time.
  ctest_args+=(-LE "speech_tables|pose_tables")
fi
jobs=$(nproc)
bash setup/build-dir.sh "$build"
cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

# A private X display for the window and input tests, stopped by its PID on exit.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -noreset -nolisten tcp -screen 0 1920x1080x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
fi
[ -n "${DISPLAY:-}" ] || echo "test.sh: no X display could be started; display tests will skip"

ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_args[@]}"
