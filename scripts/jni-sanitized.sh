#!/usr/bin/env bash
# Runs a Java command (the JNI tests, as the CTest tests jni_sanitized_<class> do) against the library that
# `scripts/fuzz.sh build` makes under AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/sanitized/ (or
# $FUZZ_BUILD_DIR/sanitized/), the sanitizer runtime preloaded into the JVM. The JVM keeps its own signals (it
# takes SIGSEGV for its own checks), and what it leaves allocated at exit is not the library's. Exits 77 (CTest's
# skip) when that library has not been built.
#   scripts/jni-sanitized.sh JAVA [JAVA OPTIONS ...] MAIN-CLASS [ARGUMENTS ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
[[ $build_dir == /* ]] || build_dir=$root/$build_dir
library_dir=$build_dir/sanitized
if [ ! -f "$library_dir/libquorrel.so" ]; then
    echo "No library under the sanitizers in $library_dir: scripts/fuzz.sh build makes it"
    exit 77
fi
runtime=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
java=$1
shift
LD_PRELOAD=$runtime ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1 exec "$java" -Djava.library.path="$library_dir" "$@"
