#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the render-thread example host from there alone: the library
# without debug information, beside its split-off debug file when the library as built (BUILT_LIBRARY, the linker's
# output: what the compiler made, whatever the configuration decided) has debug information and alone when it has
# none, the jars with their version, every installed file listed in the install manifest (an uninstall from the
# manifest leaves nothing behind), and the natives' declaration in a jar of its own, without the sample
# NativeCallbacks, so that an emulator can bring its own.
#   scripts/install-check.sh BUILD_DIR JAVA JAR VERSION BUILT_LIBRARY
set -euo pipefail
build=$1 java=$2 jar=$3 version=$4 built=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find "$PWD" -type f | sort)
listed=$(sort "$build/install_manifest.txt")
[ "$installed" = "$listed" ] || fail "installed files and install_manifest.txt differ:
$(diff <(echo "$listed") <(echo "$installed") || true)"
library=$(find "$prefix" -name libquorrel.so)
hostjar=$(find "$prefix" -name quorrel-host.jar)
callbacksjar=$(find "$prefix" -name quorrel-sample-callbacks.jar)
[ -f "$library" ] && [ -f "$hostjar" ] && [ -f "$callbacksjar" ] || fail "library or jars not installed under $prefix"
# Whole outputs into variables: grep -q ending a pipe early would fail it under pipefail.
sections=$(readelf -S "$library")
builtSections=$(readelf -S "$built")
[[ $sections != *.debug_info* ]] || fail "$library still carries its debug information"
if [[ $builtSections == *.debug_info* ]]; then
    [ -f "$library.debug" ] || fail "no $library.debug, though $built has debug information"
    debugSections=$(readelf -S "$library.debug")
    link=$(readelf -x .gnu_debuglink "$library")
    [[ $debugSections == *.debug_info* ]] || fail "no debug information in $library.debug"
    [[ $link == *libquorrel.so.d* ]] || fail "no debug link in $library"
else
    [ ! -e "$library.debug" ] || fail "$library.debug installed, but $built has no debug information"
    [[ $sections != *.gnu_debuglink* ]] || fail "a debug link in $library, to no debug file"
fi

callbacks=temvo/graphics/RE/externalge/NativeCallbacks.class
hostClasses=$("$jar" tf "$hostjar")
callbacksClasses=$("$jar" tf "$callbacksjar")
[[ $hostClasses == *temvo/graphics/RE/externalge/NativeUtils.class* ]] || fail "no NativeUtils in $hostjar"
[[ $hostClasses != *$callbacks* ]] || fail "$hostjar holds the sample NativeCallbacks"
[[ $callbacksClasses == *$callbacks* ]] || fail "no NativeCallbacks in $callbacksjar"
for installedJar in "$hostjar" "$callbacksjar"; do
    manifest=$(cd "$prefix" && "$jar" xf "$installedJar" META-INF/MANIFEST.MF && cat META-INF/MANIFEST.MF)
    [[ $manifest == *"Implementation-Version: $version"* ]] || fail "$installedJar: version is not $version"
done
rm -r "$prefix/META-INF"

# Nothing from the build directory: the installed files only, run from elsewhere.
cd "$prefix"
"$java" -Xcheck:jni -Xmx1g -XX:MaxDirectMemorySize=1g -Djava.library.path="$(dirname "$library")" \
    -cp "$hostjar:$callbacksjar" temvo.host.RenderThreads 3 2 2 "$prefix/frame.png"
[ -s "$prefix/frame.png" ] || fail "the example host wrote no frame"
echo "installed $library$([ -e "$library.debug" ] && echo " with its debug file") and $hostjar with $callbacksjar" \
    "(version $version), each listed in the install manifest; the example host ran from them"
