#!/usr/bin/env bash
# Sets up, builds, and has the Java host drive a sample display list through the library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ninja -C "${BUILD_DIR:-build}" run
