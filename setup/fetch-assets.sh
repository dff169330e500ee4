#!/usr/bin/env bash
# Fetches the assets the program needs (models, libraries) into the project; every file is
# checked against a SHA-256 committed here. Each script in setup/assets/ fetches one kind and
# does nothing when its files are already there and match.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VELQUIN_ROOT=$(cd "$here/.." && pwd)

# check_sha256 FILE SUM: true when FILE exists and has that digest.
check_sha256() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}
# require_sha256 FILE SUM: fail loudly (and drop the file) when it does not match.
require_sha256() {
  if ! check_sha256 "$1" "$2"; then
    echo "fetch-assets: checksum mismatch for $1" >&2
    rm -f "$1"
    exit 1
  fi
}
export -f check_sha256 require_sha256

shopt -s nullglob
for script in "$here"/assets/*.sh; do
  bash "$script"
done
