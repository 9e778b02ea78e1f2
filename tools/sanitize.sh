#!/usr/bin/env bash
# Builds the core and its tests with AddressSanitizer (LeakSanitizer included)
# and UndefinedBehaviorSanitizer in build/asan (the asan preset), then runs
# them: any report fails the run. gcc, since the local test service's
# coroutines need a newer clang than Debian 12's. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/asan"
QUENMARK_JOBS="${QUENMARK_JOBS:-2}" "$root/tools/build.sh" asan

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure --timeout 900 -j "${QUENMARK_TEST_JOBS:-2}" "$@" </dev/null
