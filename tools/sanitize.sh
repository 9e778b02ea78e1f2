#!/usr/bin/env bash
# Builds the core and its tests with AddressSanitizer (LeakSanitizer included)
# and UndefinedBehaviorSanitizer in build/asan, then runs them: any report
# fails the run. gcc when present (the local test service's coroutines need a
# newer clang than Debian 12's), else clang. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/asan"
if command -v g++ >/dev/null; then
  export CC=gcc CXX=g++
else
  export CC=clang CXX=clang++
fi
# A tree configured with another compiler cannot be switched in place.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$CXX\$" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
QUENMARK_JOBS="${QUENMARK_JOBS:-2}" "$root/tools/build.sh" "$build" \
  -DQUENMARK_GUI=OFF -DQUENMARK_BENCH=OFF -DQUENMARK_TESTS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure --timeout 900 -j "${QUENMARK_TEST_JOBS:-2}" "$@" </dev/null
