#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

bash setup/install-deps.sh
bash setup/fetch-assets.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ ! -x build/velquin ]; then
  echo "run.sh: the program is not built yet (build/velquin does not exist)." >&2
  exit 1
fi
exec build/velquin
