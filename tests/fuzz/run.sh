#!/bin/bash
# Runs each fuzz target for a bounded time, from seeds made of the shipped data files.
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   nice cmake --build build-fuzz -j8 --target fuzz_json_round_trip fuzz_literal fuzz_editors
#   tests/fuzz/run.sh [build folder, default build-fuzz] [seconds per target, default 60]
#
# Exit status 1 when a target fails; libFuzzer then names the input it wrote (crash-*, leak-*,
# timeout-* in the current folder); rerun it with build-fuzz/fuzz/fuzz_<target> <that file>.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build-fuzz}" && pwd)" || exit 1
seconds="${2:-60}"
corpus="$build/fuzz/corpus"
targets=(json_round_trip literal editors)

for target in "${targets[@]}"; do
    [ -x "$build/fuzz/fuzz_$target" ] || { echo "fuzz_$target is not built in $build (it needs clang's libFuzzer)"; exit 1; }
    mkdir -p "$corpus/$target"
done
# The editors' target takes the file's number first: config, gestures, events, modes, keyboard.
n=0
for name in config gestures events mode_controller in_air_keyboard; do
    cp "$root/data/$name.json" "$corpus/json_round_trip/"
    { printf "\\x0$n"; cat "$root/data/$name.json"; } > "$corpus/editors/seed-$name"
    n=$((n + 1))
done
n=0
for literal in "[80,200]" "{'a': (1, 2.5e-3, None), 'b': {True, False}}" "-5.0" "007" "'\\u00e9\\x41' 'b'"; do
    printf '%s' "$literal" > "$corpus/literal/seed-$n"
    n=$((n + 1))
done

status=0
for target in "${targets[@]}"; do
    log="$build/fuzz/fuzz_$target.log"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus/$target" > "$log" 2>&1
    result=$?
    echo "fuzz_$target: $(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in ${seconds}s, exit $result"
    if [ $result -ne 0 ]; then
        grep -E "ERROR|SUMMARY|does not hold|Test unit written" "$log"
        status=1
    fi
done
exit $status
