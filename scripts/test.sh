#!/usr/bin/env bash
# The CI job: sets up, builds, replays the fuzz corpus through the sanitizer build, runs every test through CTest
# (GoogleTest, the JNI tests in both memory modes, the host checks, the install check) and ends with the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
step() { printf '\n== %s\n' "$*"; }

step "Packages the build needs (only missing ones are installed)"
scripts/setup.sh

step "Build into $build_dir/: the library, the Java host, the tests and benchmarks (the first time takes minutes)"
scripts/build.sh

step "Sanitizer build of the fuzz driver into ${FUZZ_BUILD_DIR:-build-fuzz}/ (clang with AddressSanitizer;" \
    "minutes the first time)"
scripts/fuzz.sh build

corpus_files=$(find tests/fuzz/corpus -type f | wc -l)
step "Replaying the $corpus_files inputs of the fuzz corpus under the sanitizers (about a minute)"
replay_log=$(mktemp)
trap 'rm -f "$replay_log"' EXIT
# libFuzzer's pulses (at 128, 256, 512, ... inputs) show how far it got.
if ! scripts/fuzz.sh replay 2>&1 | tee "$replay_log" \
        | sed -nu 's/^#\([0-9]*\)[[:space:]]*\(pulse\|INITED\).*/  \1 inputs run/p'; then
    cat "$replay_log"
    echo "Fuzz corpus replay failed"
    exit 1
fi
replayed=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\).*/\1/p' "$replay_log")

step "Tests through CTest"
# Whole outputs kept in the log, for the counts below.
ctest --test-dir "$build_dir" --output-on-failure -j4 --test-output-size-passed 10000000 \
    --test-output-size-failed 10000000
test_log=$build_dir/Testing/Temporary/LastTest.log
engine=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$test_log")
jni=$(grep -E '^[0-9]+ passed, 0 failed \(' "$test_log")

step "Passed: ${engine:-?} engine tests (GoogleTest); JNI tests: $jni; $replayed fuzz corpus inputs replayed"
