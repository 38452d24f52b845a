#!/usr/bin/env bash
# Configures the project (the library alone, nothing built) for each build type, and as a packager would with its
# own CXXFLAGS before the type's flags, and checks that the generated install script installs exactly the stripped
# library, the two jars and, when the compile line gives the library debug information, libquorrel.so.debug: no file
# more, none less, each from the build's file of its name and where it belongs.
#   scripts/debug-info-check.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
rows=0

# What a build's install script installs, a line a file: where it goes (DESTINATION/name, RENAME taken) and which
# file of the build it comes from.
installs() {
    local build=$1 call destination rename files file
    tr '\n' ' ' <"$build/cmake_install.cmake" | { grep -o 'file(INSTALL [^)]*)' || true; } | while read -r call; do
        destination=${call#*DESTINATION \"}
        destination=${destination%%\"*}
        destination=${destination#'${CMAKE_INSTALL_PREFIX}/'}
        rename=""
        if [[ $call == *" RENAME "* ]]; then
            rename=${call#* RENAME \"}
            rename=${rename%%\"*}
        fi
        files=${call#* FILES }
        read -ra files <<<"${files%)}"
        for file in "${files[@]//\"/}"; do
            echo "$destination/${rename:-${file##*/}} from ${file#"$build/"}"
        done
    done | sort
}

# check BUILD_TYPE CXXFLAGS ON|OFF
check() {
    local type=$1 flags=$2 debugInfo=$3 dir expected actual
    dir=$work/$((++rows))
    CXXFLAGS=$flags cmake -S "$source" -B "$dir" -G Ninja -DQUORREL_TESTS=OFF -DCMAKE_BUILD_TYPE="$type" >/dev/null
    expected="lib/libquorrel.so from split/libquorrel.so
share/java/quorrel-host.jar from quorrel-host.jar
share/java/quorrel-sample-callbacks.jar from quorrel-sample-callbacks.jar"
    [ "$debugInfo" = OFF ] || expected+="
lib/libquorrel.so.debug from split/libquorrel.so.debug"
    expected=$(sort <<<"$expected")
    actual=$(installs "$dir")
    [ "$actual" = "$expected" ] || fail "$type with CXXFLAGS '$flags' installs
$actual
instead of
$expected"
    echo "$type (CXXFLAGS '$flags'): debug file $([ "$debugInfo" = ON ] && echo installed || echo not installed)"
}
check Debug "" ON
check RelWithDebInfo "" ON
check Release "" OFF
check MinSizeRel "" OFF
check None "-g -O2" ON
check None "-O2" OFF
# The compile line is CXXFLAGS, then the type's flags: the last -g option counts, whatever its spelling.
check RelWithDebInfo "-g0" ON
check Debug "-g0" ON
check Release "-g" ON
check None "-ggdb" ON
check None "-g3" ON
check None "-gdwarf-4" ON
check None "-g -g0" OFF
# Options that only shape debug information a level asks for give none by themselves.
check None "-gz -gsplit-dwarf -grecord-gcc-switches" OFF
