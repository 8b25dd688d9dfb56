#!/usr/bin/env bash
# Builds TAVIK 60 (Release, no benchmarks) against JUCE 8.0.6's source tree and runs every unit
# test and the end-to-end test there. The tree comes from ../shared/juce/JUCE-8.0.6.tar.xz beside
# the repository; without that archive (a clone on its own) the script says so and does nothing.
#   JUCE8_BUILD_DIR  build directory, which also holds the unpacked tree (default build-juce8)
#   BUILD_JOBS       parallel build jobs (default: the cores this process may run on)
set -euo pipefail
cd "$(dirname "$0")/.."

archive=../shared/juce/JUCE-8.0.6.tar.xz
build_dir="${JUCE8_BUILD_DIR:-build-juce8}"
jobs="${BUILD_JOBS:-$(nproc)}"

if [ ! -f "$archive" ]; then
    echo "test-juce8.sh: skipped: no JUCE 8 source archive at $archive beside this clone," \
         "so only the installed JUCE 7 is tested"
    exit 0
fi

scripts/setup.sh

# Unpacked once per archive: the stamp holds the checksum of the archive the tree came from,
# and is written only once the whole tree is there.
juce_dir="$build_dir/JUCE-8.0.6"
stamp="$build_dir/JUCE-8.0.6.unpacked"
checksum="$(sha256sum < "$archive")"

if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$checksum" ]; then
    echo "== Unpacking $archive"
    rm -rf "$juce_dir" "$stamp"
    mkdir -p "$build_dir"
    tar -xJf "$archive" -C "$build_dir"
    [ -f "$juce_dir/CMakeLists.txt" ] || { echo "test-juce8.sh: the archive holds no JUCE-8.0.6 folder" >&2; exit 1; }
    printf '%s\n' "$checksum" > "$stamp"
fi

juce_dir="$(cd "$juce_dir" && pwd)"

# Configuring builds JUCE's juceaide tool in a nested build, which takes its job count from here.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

echo "== Configuring against $juce_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVIK_JUCE_DIR="$juce_dir" -DTAVIK_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$jobs"

echo "== Tests on JUCE 8"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
