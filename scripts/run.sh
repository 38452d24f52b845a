#!/usr/bin/env bash
# Sets up, builds, and has the Java host render a lit, depth-tested torus through the library into a PNG file
# (it prints where), then runs the built-in speed tests and prints their report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ninja -C "${BUILD_DIR:-build}" run
