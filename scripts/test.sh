#!/usr/bin/env bash
# Sets up, builds, and runs every test (GoogleTest and the Java host) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure
