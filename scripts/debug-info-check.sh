#!/usr/bin/env bash
# Configures the project (the library alone, nothing built) for each build type, and as a packager would with the
# build type None and its own CXXFLAGS, and checks that the install takes libquorrel.so.debug exactly when the
# compile flags give the library debug information.
#   scripts/debug-info-check.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# check NAME CXXFLAGS ON|OFF BUILD_TYPE
check() {
    local name=$1 flags=$2 debugInfo=$3 type=$4 script
    CXXFLAGS=$flags cmake -S "$source" -B "$work/$name" -G Ninja -DQUORREL_TESTS=OFF -DCMAKE_BUILD_TYPE="$type" \
        >/dev/null
    script=$(cat "$work/$name/cmake_install.cmake")
    if [ "$debugInfo" = ON ]; then
        [[ $script == *libquorrel.so.debug* ]] || fail "$name: no debug file installed"
    else
        [[ $script != *libquorrel.so.debug* ]] || fail "$name: a debug file installed without debug information"
    fi
    echo "$name (CXXFLAGS '$flags'): debug file $([ "$debugInfo" = ON ] && echo installed || echo not installed)"
}
check Debug "" ON Debug
check RelWithDebInfo "" ON RelWithDebInfo
check Release "" OFF Release
check MinSizeRel "" OFF MinSizeRel
check None-g "-g -O2" ON None
check None "-O2" OFF None
