#!/usr/bin/env bash
# Builds the unit tests and the state fuzzer with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (JUCE's modules included), runs the tests, replays the fuzzer's
# seed corpus and fuzzes for a bounded time.
#   SANITIZED_BUILD_DIR  build directory (default build-sanitized)
#   FUZZ_SECONDS         fuzzing time in seconds (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${SANITIZED_BUILD_DIR:-build-sanitized}"
fuzz_seconds="${FUZZ_SECONDS:-60}"

scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZERS=address,undefined -DTAVIK_BUILD_FUZZER=ON -DTAVIK_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target TavikTests TavikStateFuzzer

# New memory is filled with "A", a letter the XML parser reads on through, so that a parser
# overrunning its text reaches the red zone instead of stopping at ASan's default fill byte.
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:malloc_fill_byte=65"
export UBSAN_OPTIONS="print_stacktrace=1"

echo "== Unit tests"
"$build_dir/tests/TavikTests"

fuzzer="$build_dir/tests/fuzz/TavikStateFuzzer"
seeds=tests/fuzz/corpus
options=(-timeout=5 -rss_limit_mb=2048 -dict=tests/fuzz/state.dict)

echo "== Seed corpus"
"$fuzzer" "${options[@]}" "$seeds"/*

echo "== Fuzzing for ${fuzz_seconds} s"
work="$build_dir/fuzz-work"
mkdir -p "$work/corpus"
"$fuzzer" "${options[@]}" -max_len=4096 -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$seeds"
