#!/usr/bin/env bash
# Installs every Debian package that building, running and testing TAVIK 60 needs.
# As root it calls apt-get directly (sudo need not exist); otherwise it goes through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git xz-utils
    juce-modules-source
    libasound2-dev libjack-jackd2-dev jackd2
    libfreetype-dev libfontconfig1-dev fontconfig fonts-dejavu-core
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev llvm
    xvfb xdotool x11-apps imagemagick
    python3 python3-numpy python3-jack-client
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

# An array, so that as root the command starts with apt-get itself rather than an empty word.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup.sh: these packages are missing and sudo is not installed; run this script as root:" >&2
        echo "  ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
