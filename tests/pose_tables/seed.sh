#!/bin/bash
# Writes seeded_rows.inc again after the samples or the tables change: every row's figure with
# the tables' own seed, and its spread, the most the figure moves with seeds 1 to 3. Runs the
# parts side by side on the cores it is given (some 25 minutes of one core a seed).
#   tests/pose_tables/seed.sh build/tests/pose_tables/pose_tables_test > tests/pose_tables/seeded_rows.inc
set -euo pipefail
test_binary=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$test_binary" --gtest_list_tests | awk '/^  /{print $1}' > "$work/parts"
for seed in 0 1 2 3; do
    while read -r part; do echo "$seed $part"; done < "$work/parts"
done | xargs -P "$(nproc)" -L 1 sh -c \
    'VELQUIN_POSE_TABLES_SEED=$0 "'"$test_binary"'" --gtest_filter="*.$1" > "'"$work"'/$0.${1##*/}" 2>&1 || true'

# Each run prints its rows as seeded: {"family", "table", "mode", "row", figure},
for seed in 0 1 2 3; do cat "$work/$seed".* | sed -n "s/^seeded: {\(.*\), \([0-9.]*\)},\$/$seed\t\1\t\2/p"; done |
    awk -F'\t' '
        $1 == 0 { figure[$2] = $3; order[++rows] = $2; next }
        { d = $3 - figure[$2]; if (d < 0) d = -d; if (d > spread[$2]) spread[$2] = d }
        END { for (i = 1; i <= rows; ++i) printf "{%s, %.6f, %.6f},\n", order[i], figure[order[i]], spread[order[i]] }'
