#!/usr/bin/env bash
# The CI job: sets up, builds, replays the fuzz corpus through the sanitizer build, runs every test through CTest
# (GoogleTest, the large-block tests under AddressSanitizer, the JNI tests in both memory modes and again against the
# library under the sanitizers, the host checks, the install check) and ends with the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
step() { printf '\n== %s\n' "$*"; }

# A line every 30 seconds while a long step runs: a single compile can be quiet for minutes on a small machine.
ticker=""
start_ticker() {
    local started=$SECONDS
    (while sleep 30; do echo "  ... $((SECONDS - started)) s"; done) &
    ticker=$!
}
stop_ticker() {
    kill "$ticker" 2>/dev/null || true
    wait "$ticker" 2>/dev/null || true
}
replay_log=$(mktemp)
trap 'stop_ticker; rm -f "$replay_log"' EXIT

step "Packages the build needs (only missing ones are installed)"
scripts/setup.sh

step "Build into $build_dir/: the library, the Java host, the tests and benchmarks (the first time takes minutes)"
start_ticker
scripts/build.sh
stop_ticker

step "Sanitizer build of the fuzz driver and the library into ${FUZZ_BUILD_DIR:-build-fuzz}/ (clang with" \
    "AddressSanitizer; minutes the first time)"
start_ticker
scripts/fuzz.sh build
stop_ticker

corpus_files=$(find tests/fuzz/corpus -type f | wc -l)
step "Replaying the $corpus_files files of the fuzz corpus under the sanitizers (ten to twenty seconds)"
# libFuzzer runs an empty input first, then each file: its run counts (pulses at 128, 256, 512, ... runs, and
# INITED once all are in) are one more than the files replayed.
files_replayed() {
    local line
    while IFS= read -r line; do
        if [[ $line =~ ^#([0-9]+)[[:space:]]+(pulse|INITED) ]]; then
            echo "  $((BASH_REMATCH[1] - 1)) of $corpus_files files replayed"
        fi
    done
}
start_ticker
if ! scripts/fuzz.sh replay 2>&1 | tee "$replay_log" | files_replayed; then
    stop_ticker
    cat "$replay_log"
    echo "Fuzz corpus replay failed"
    exit 1
fi
stop_ticker
runs=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.*/\1/p' "$replay_log")
replayed=${runs:+$((runs - 1))}

step "Tests through CTest"
# Whole outputs kept in the log, for the counts below.
start_ticker
ctest --test-dir "$build_dir" --output-on-failure -j4 --test-output-size-passed 10000000 \
    --test-output-size-failed 10000000
stop_ticker
test_log=$build_dir/Testing/Temporary/LastTest.log
# The count GoogleTest printed in the output of CTest test $1.
gtest_passed() { sed -n "/ Testing: $1\$/,/^<end of output>/ s/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p" "$test_log"; }
engine=$(gtest_passed engine)
asan=$(gtest_passed large_block_asan)
jni=$(sed -n "/ Testing: jni\$/,/^<end of output>/ s/^\([0-9]* passed, 0 failed (.*)\)\$/\1/p" "$test_log")
# Under the sanitizers the JNI tests run as a CTest test a class: their passes summed.
jni_sanitized=$(sed -n "/ Testing: jni_sanitized_/,/^<end of output>/ s/^\([0-9]*\) passed, 0 failed (.*/\1/p" \
    "$test_log" | awk '{ n += $1 } END { if (NR) print n " passed" }')

step "Passed: ${engine:-?} engine tests (GoogleTest); ${asan:-?} large-block tests under AddressSanitizer; JNI tests:" \
    "${jni:-?}; the same under the sanitizers: ${jni_sanitized:-?}; ${replayed:-?} fuzz corpus files replayed"
