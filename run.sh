#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program. Each step ends with one line; a step
# that has something to do shows that work above its line. Only the program and its data are
# built; ./test.sh builds the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")"

# Nothing is installed or built for a program that could not start: told before the long steps,
# and once more after the packages, which bring the tool that tries the connection.
bash setup/check-display.sh
bash setup/install-deps.sh
echo "run.sh: packages: ready"
bash setup/check-display.sh
bash setup/fetch-assets.sh
echo "run.sh: models and libraries: ready"

bash setup/build-dir.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's own lines for targets that are already up to date say nothing new: left out.
set +e
cmake --build build -j "$(nproc)" --target velquin 2>&1 | tee "$log" |
  grep --line-buffered -vE '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies|^gmake(\[[0-9]+\])?: (Entering|Leaving) directory'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "run.sh: build: failed" >&2
  exit "$status"
fi
if grep -qE '^\[ *[0-9]+%\] (Building|Linking)' "$log"; then
  echo "run.sh: build: done"
else
  echo "run.sh: build: up to date"
fi

if [ ! -x build/velquin ]; then
  echo "run.sh: the program is not built yet (build/velquin does not exist)." >&2
  exit 1
fi
echo "run.sh: starting build/velquin"
rm -f "$log"
trap - EXIT
exec build/velquin "$@"
