#!/usr/bin/env bash
# Says in the program's own words, and with exit status 1, when there is no X display to start
# on; quick, so that run.sh can tell before it installs or builds anything. The connection is
# tried only when an X client tool is there (the set-up installs one).
set -uo pipefail

if [ -z "${DISPLAY:-}" ]; then
  echo "velquin: No X display: the DISPLAY environment variable is not set." \
       "Velquin sends its input to an X11 desktop and needs one to run." >&2
  exit 1
fi
probe=()
if command -v xset >/dev/null; then
  probe=(xset q)
elif command -v xdpyinfo >/dev/null; then
  probe=(xdpyinfo)
fi
# A server that takes the connection and never answers is told as the program tells it, within
# 2 s; a real one answers in a few milliseconds.
if [ ${#probe[@]} -gt 0 ]; then
  timeout 1 "${probe[@]}" >/dev/null 2>&1
  status=$?
  if [ "$status" -eq 124 ]; then
    echo "velquin: Cannot open the X display: $DISPLAY takes connections but does not answer" >&2
    exit 1
  elif [ "$status" -ne 0 ]; then
    echo "velquin: Cannot open the X display: $DISPLAY" >&2
    exit 1
  fi
fi
exit 0
