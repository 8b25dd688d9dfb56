#!/usr/bin/env bash
# Installs every Debian package that building, running and testing TAVIK 60 needs.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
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

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo -E apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
