#!/usr/bin/env bash
# Builds the sanitizer fuzz driver (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ (or $FUZZ_BUILD_DIR), with the library under the same sanitizers for the JNI tests
# (scripts/jni-sanitized.sh), and fuzzes for the given seconds (default 60, counted once the corpus has
# loaded) on all cores (or $FUZZ_JOBS). A finding is left as a reproducer in tests/fuzz/corpus/ (crash-*,
# timeout-*, oom-*, slow-unit-*): keep it there once the fault is mended, so that `scripts/fuzz.sh replay`
# (run by scripts/test.sh) holds the line. Every finding is listed at the end with the command that reproduces
# it, and the script then fails.
#   scripts/fuzz.sh [seconds]     fuzz
#   scripts/fuzz.sh replay        run the corpus once and stop at the first finding
#   scripts/fuzz.sh build         only build (the driver and the library)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang libclang-rt-14-dev cmake ninja-build libxbyak-dev openjdk-17-jdk-headless

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
corpus=tests/fuzz/corpus
if [ ! -f "$build_dir/build.ninja" ]; then
    java_home=${JAVA_HOME:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
    CXX=clang++ cmake -S tests/fuzz -B "$build_dir" -G Ninja -DJAVA_HOME="$java_home" >/dev/null
fi
ninja -C "$build_dir" ${FUZZ_JOBS:+-j "$FUZZ_JOBS"} ge_fuzzer quorrel_sanitized
fuzzer=$build_dir/ge_fuzzer
[ "${1:-}" != build ] || exit 0

# Leaks of the library's load-time caches are not faults; every other report ends the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The library keeps what it caches (decoders, textures): no input is run twice to look for leaks.
# An input slower than the timeout is a finding; slower ones below it are not reported into the corpus.
options=(-timeout=20 -report_slow_units=20 -rss_limit_mb=4096 -max_len=4096 -detect_leaks=0 -print_final_stats=1)

# What a run writes into directory $1, by name: libFuzzer names a finding <kind>-<sha1 of the input>. Found again,
# a finding the directory held already is written anew: files are told by their time, not their names.
started=$build_dir/started
touch "$started"
findings() { find "$1" -maxdepth 1 -type f -newer "$started" -printf '%f\n' | sort; }

# Lists each finding in directory $1: its kind, the input and the command that reproduces it. Fails when there is
# one.
report_findings() {
    local found=0 name input
    for name in $(findings "$1"); do
        found=1
        input=$1/$name
        # A finding of the replay is a copy of a corpus file, named after the same sha1.
        [ "$1" = "$corpus" ] || input=$(find "$corpus" -name "*${name##*-}" -print -quit | grep . || echo "$input")
        echo "Found: ${name%-*} in $input; reproduce with: $fuzzer $input"
    done
    return "$found"
}

case "${1:-60}" in
replay)
    # Each file of the corpus once, in one process: seconds for the whole corpus. The copy of the input that it
    # stops at goes to the build directory.
    artifacts=$build_dir/replay
    mkdir -p "$artifacts"
    status=0
    "$fuzzer" "${options[@]}" -runs=0 -artifact_prefix="$artifacts/" "$corpus" || status=$?
    report_findings "$artifacts" || exit 1
    exit "$status"
    ;;
*)
    seconds=$1
    jobs=${FUZZ_JOBS:-$(nproc)}
    work=$build_dir/corpus
    log=$build_dir/fuzz.log
    mkdir -p "$work"
    # The log is emptied here, not by the fuzzer's redirect: that happens in the background, possibly after tail and
    # the wait for the corpus below have read the last run's lines.
    : >"$log"
    # New inputs go to the build's own corpus; the repository keeps the seeds and the reproducers. The fuzzer's own
    # time limit would count the minutes it spends loading the seeds: it runs in a process group of its own, and
    # the clock starts once it says it has loaded them. Fork mode would go on past time-outs and running out of
    # memory, and it loads the seeds in a process whose output it drops: what that leaves in the corpus is a
    # finding all the same.
    setsid "$fuzzer" "${options[@]}" -fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
        -artifact_prefix="$corpus/" "$work" "$corpus" >"$log" 2>&1 &
    fuzzer_pid=$!
    tail -n +1 -f --pid="$fuzzer_pid" "$log" &
    echo "Loading the corpus ($(find "$corpus" -type f | wc -l) seeds) before $seconds seconds of fuzzing"
    running() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }
    stop() {
        # End the fuzzer with the jobs it started (it ignores interrupts while it waits for them). Each job hands
        # its new inputs to the work corpus as it ends; the running ones are given up.
        kill -TERM -- "-$fuzzer_pid" 2>/dev/null || true
        sleep 2
        kill -KILL -- "-$fuzzer_pid" 2>/dev/null || true
        wait "$fuzzer_pid" 2>/dev/null || true
    }
    until grep -q 'starting to fuzz' "$log" || ! running "$fuzzer_pid"; do
        sleep 1
    done
    status=0
    if [ -n "$(findings "$corpus")" ]; then
        # The fuzzer drops what the inputs print while it loads them: each finding is run again to show it.
        stop
        for name in $(findings "$corpus"); do
            echo "Loading the corpus left $corpus/$name; run again:"
            "$fuzzer" "${options[@]}" -artifact_prefix="$build_dir/reproduced-" "$corpus/$name" || true
        done
        status=1
    elif running "$fuzzer_pid"; then
        sleep "$seconds" &
        timer=$!
        wait -n -p ended "$fuzzer_pid" "$timer" || status=$?
        if [ "$ended" = "$timer" ]; then
            stop
            status=0
            echo "Fuzzed for $seconds seconds after loading the corpus; new inputs are in $work"
        else
            kill "$timer"
        fi
    else
        wait "$fuzzer_pid" || status=$?
    fi
    report_findings "$corpus" || exit 1
    if [ "$status" -ne 0 ]; then
        echo "The fuzzer stopped with status $status and left no finding: see $log"
    else
        echo "Nothing found"
    fi
    exit "$status"
    ;;
esac
