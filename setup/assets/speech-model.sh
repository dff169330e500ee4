#!/usr/bin/env bash
# The speech model folder data/ml_models/speech/pocketsphinx-en-us: links to the English model of
# Debian's pocketsphinx-en-us package (setup/deps), each file checked against the digest below.
# Nothing is changed when every link is in place and matches.
set -euo pipefail
: "${VELQUIN_ROOT:?run through setup/fetch-assets.sh}"
declare -F check_sha256 >/dev/null || { echo "speech-model: run through setup/fetch-assets.sh" >&2; exit 1; }

source_dir=/usr/share/pocketsphinx/model/en-us
dest="$VELQUIN_ROOT/data/ml_models/speech/pocketsphinx-en-us"

# file (relative to both folders)  digest
files=(
  "cmudict-en-us.dict 9de99dd2a24b63c653c1c30ab39388d05185cae36d0875f15c319b4ad6dc43af"
  "en-us.lm.bin db21d0642286677699e6dbc859d2e5395570222361999387ce60f6e1d01995d6"
  "en-us/feat.params 9f8058c107ebbc42abef6d39c67c6aedbcf60ac371332e550994e12a0392cb02"
  "en-us/mdef 2360f9a86889c1cfee8bd618a0269387911e5fb2920a594f506b18b8c79683b0"
  "en-us/means 832019e32cac12eb318964f96f469034acb12d0348eeddc3831831a100cb4dd4"
  "en-us/noisedict 7295b07df2c204c4f87c6782b6be1a3859d7006d4e3864181c955d6dab105a33"
  "en-us/sendump 8c9564c0d5bef69ca9d9bf1014abe162f071644cf02cf1fa8a483c3dc165a7a8"
  "en-us/transition_matrices c1f7f28ea43177be734be1f88bd7f1b9a853d0e660f8599c67c6eaeca8bb539a"
  "en-us/variances b00d696f85e96834fc10f8e5f06428d8c4db6bffdbe5845b6f69bf6efbc48fa5"
)

in_place() {
  for entry in "${files[@]}"; do
    read -r name sum <<<"$entry"
    [ "$(readlink "$dest/$name" 2>/dev/null)" = "$source_dir/$name" ] || return 1
    check_sha256 "$dest/$name" "$sum" || return 1
  done
}
in_place && exit 0

for entry in "${files[@]}"; do
  read -r name sum <<<"$entry"
  if ! check_sha256 "$source_dir/$name" "$sum"; then
    echo "speech-model: $source_dir/$name is missing or not the expected file (is pocketsphinx-en-us installed?)" >&2
    exit 1
  fi
done
mkdir -p "$dest/en-us"
for entry in "${files[@]}"; do
  read -r name _ <<<"$entry"
  ln -sfn "$source_dir/$name" "$dest/$name"
done
echo "speech-model: $dest"
