#!/usr/bin/env bash
# build-dir.sh DIR: makes a build folder that was configured for another place (a checkout that
# was moved or copied) fit to configure here again. CMake refuses such a folder, and every file
# it generated names the old place, so all of it goes except DIR/data, the program's data
# folder with the user's own choices (its link to the models is made again by the build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
dir="$1"
cache="$dir/CMakeCache.txt"
[ -f "$cache" ] || exit 0

cached() { sed -n "s/^$1:INTERNAL=//p" "$cache" | head -n 1; }
same() { [ -n "$1" ] && [ "$(realpath -m "$1")" = "$(realpath -m "$2")" ]; }
if same "$(cached CMAKE_HOME_DIRECTORY)" "$root" && same "$(cached CMAKE_CACHEFILE_DIR)" "$root/$dir"; then
  exit 0
fi
find "$dir" -mindepth 1 -maxdepth 1 ! -name data -exec rm -rf {} +
