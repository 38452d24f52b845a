#!/usr/bin/env bash
# Sets up, builds, replays the fuzz corpus through the sanitizer build, and runs every test (GoogleTest and the
# Java host) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
replay_log=$(mktemp)
if ! scripts/fuzz.sh replay >"$replay_log" 2>&1; then
    cat "$replay_log"
    echo "Fuzz corpus replay failed"
    exit 1
fi
grep -E '^(INFO: seed corpus|#[0-9]+\s+INITED)' "$replay_log" || tail -n 3 "$replay_log"
rm -f "$replay_log"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure
