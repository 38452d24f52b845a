#!/usr/bin/env bash
# Runs the soak program: FRAMES frames of a long game's workload (random textured sprites, render targets, screen-scale
# changes, video frames, host and render threads), printing the process's resident memory every 1,000 frames and its
# peak at the end. With rtt, a game rendering to a 256 x 256 texture every frame (300 frames unless given) at a screen
# scale, printing the time and the minor page faults a frame.
# With raw the library reads emulated memory through the raw pointer, otherwise through the host callbacks.
# Usage: scripts/soak.sh FRAMES [raw|callbacks] [SEED]
#        scripts/soak.sh rtt SCALE [FRAMES] [raw|callbacks] [TARGET SIDE]
set -euo pipefail
cd "$(dirname "$0")/.."
program=temvo.soak.Soak
if [ "${1:-}" = rtt ]; then
    program=temvo.soak.RenderToTexture
    shift
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 FRAMES [raw|callbacks] [SEED]" >&2
    echo "       $0 rtt SCALE [FRAMES] [raw|callbacks] [TARGET SIDE]" >&2
    exit 2
fi
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
fi
ninja -C "$build_dir" quorrel quorrel_soak
# A small Java heap and the serial collector keep the JVM's own share of the figures small and steady; the direct
# buffer of emulated memory (160 MB, all resident: the JVM zeroes it) lies outside the heap.
exec "${JAVA_HOME:+$JAVA_HOME/bin/}java" -Xms64m -Xmx256m -XX:+UseSerialGC -XX:MaxDirectMemorySize=512m \
    -Djava.library.path="$build_dir" -cp "$build_dir/quorrel-soak.jar" "$program" "$@"
