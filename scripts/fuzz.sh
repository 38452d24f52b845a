#!/usr/bin/env bash
# Builds the sanitizer fuzz driver (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ (or $FUZZ_BUILD_DIR) and fuzzes for the given seconds (default 60, counted once the corpus has
# loaded) on all cores. A finding is left
# as a reproducer in tests/fuzz/corpus/ (crash-*, timeout-*, oom-*): keep it there once the fault is mended, so
# that `scripts/fuzz.sh replay` (run by scripts/test.sh) holds the line.
#   scripts/fuzz.sh [seconds]     fuzz
#   scripts/fuzz.sh replay        run the corpus once and stop at the first finding
#   scripts/fuzz.sh build         only build
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang libclang-rt-14-dev cmake ninja-build libxbyak-dev openjdk-17-jdk-headless

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
corpus=tests/fuzz/corpus
if [ ! -f "$build_dir/build.ninja" ]; then
    java_home=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
    CXX=clang++ cmake -S tests/fuzz -B "$build_dir" -G Ninja -DJAVA_HOME="$java_home" >/dev/null
fi
ninja -C "$build_dir" ${FUZZ_JOBS:+-j "$FUZZ_JOBS"} ge_fuzzer
fuzzer=$build_dir/ge_fuzzer

# Leaks of the library's load-time caches are not faults; every other report ends the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The library keeps what it caches (decoders, textures): no input is run twice to look for leaks.
# An input slower than the timeout is a finding; slower ones below it are not reported into the corpus.
options=(-timeout=20 -report_slow_units=20 -rss_limit_mb=4096 -max_len=4096 -detect_leaks=0 -print_final_stats=1)

case "${1:-60}" in
build)
    ;;
replay)
    # Each file of the corpus once, in one process: seconds for the whole corpus.
    "$fuzzer" "${options[@]}" -runs=0 "$corpus"
    ;;
*)
    seconds=$1
    jobs=${FUZZ_JOBS:-$(nproc)}
    work=$build_dir/corpus
    log=$build_dir/fuzz.log
    mkdir -p "$work"
    # New inputs go to the build's own corpus; the repository keeps the seeds and the reproducers. The fuzzer's own
    # time limit would count the minutes it spends loading the seeds: it runs in a process group of its own, and
    # the clock starts once it says it has loaded them.
    setsid "$fuzzer" "${options[@]}" -fork="$jobs" -ignore_crashes=0 -artifact_prefix="$corpus/" "$work" "$corpus" \
        >"$log" 2>&1 &
    fuzzer_pid=$!
    tail -n +1 -f --pid="$fuzzer_pid" "$log" &
    echo "Loading the corpus ($(find "$corpus" -type f | wc -l) seeds) before $seconds seconds of fuzzing"
    running() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }
    until grep -q 'starting to fuzz' "$log" || ! running "$fuzzer_pid"; do
        sleep 1
    done
    sleep "$seconds" &
    timer=$!
    status=0
    wait -n -p ended "$fuzzer_pid" "$timer" || status=$?
    if [ "$ended" = "$timer" ]; then
        # Still fuzzing, so nothing was found: end it with the jobs it started (it ignores interrupts while it waits
        # for them). Each job hands its new inputs to the work corpus as it ends; the running ones are given up.
        kill -TERM -- "-$fuzzer_pid" 2>/dev/null || true
        sleep 2
        kill -KILL -- "-$fuzzer_pid" 2>/dev/null || true
        wait "$fuzzer_pid" 2>/dev/null || true
        echo "Fuzzed for $seconds seconds after loading the corpus; new inputs are in $work"
        status=0
    else
        kill "$timer"
    fi
    exit "$status"
    ;;
esac
