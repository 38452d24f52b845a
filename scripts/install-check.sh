#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the render-thread example host from there alone: the library
# without debug information beside its split-off debug file, the jar with its version.
#   scripts/install-check.sh BUILD_DIR JAVA JAR VERSION
set -euo pipefail
build=$1 java=$2 jar=$3 version=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name libquorrel.so)
hostjar=$(find "$prefix" -name quorrel-host.jar)
[ -f "$library" ] && [ -f "$hostjar" ] || { echo "FAIL: library or jar not installed under $prefix"; exit 1; }
# Whole outputs into variables: grep -q ending a pipe early would fail it under pipefail.
sections=$(readelf -S "$library")
debugSections=$(readelf -S "$library.debug")
link=$(readelf -x .gnu_debuglink "$library")
[[ $sections != *.debug_info* ]] || { echo "FAIL: $library still carries its debug information"; exit 1; }
[[ $debugSections == *.debug_info* ]] || { echo "FAIL: no debug information in $library.debug"; exit 1; }
[[ $link == *libquorrel.so.d* ]] || { echo "FAIL: no debug link in $library"; exit 1; }
(cd "$prefix" && "$jar" xf "$hostjar" META-INF/MANIFEST.MF)
manifest=$(cat "$prefix/META-INF/MANIFEST.MF")
[[ $manifest == *"Implementation-Version: $version"* ]] || { echo "FAIL: jar version is not $version"; exit 1; }

# Nothing from the build directory: the installed files only, run from elsewhere.
cd "$prefix"
"$java" -Xcheck:jni -Xmx1g -XX:MaxDirectMemorySize=1g -Djava.library.path="$(dirname "$library")" -cp "$hostjar" \
    temvo.host.RenderThreads 3 2 2 "$prefix/frame.png"
[ -s "$prefix/frame.png" ] || { echo "FAIL: the example host wrote no frame"; exit 1; }
echo "installed $library and $hostjar (version $version); the example host ran from them"
