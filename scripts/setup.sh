#!/usr/bin/env bash
# Installs the Debian packages the build needs (or those named as arguments), only those that are missing.
set -euo pipefail

packages=(cmake ninja-build g++ libxbyak-dev openjdk-17-jdk-headless googletest libgtest-dev libbenchmark-dev)
(($#)) && packages=("$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
