#!/usr/bin/env bash
# Builds the core and its tests with AddressSanitizer (LeakSanitizer included)
# and UndefinedBehaviorSanitizer in build/asan (the asan preset), then runs
# them: any report fails the run. gcc, since the local test service's
# coroutines need a newer clang than Debian 12's. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
QUENMARK_JOBS="${QUENMARK_JOBS:-2}" "$root/tools/build.sh" asan
cd "$root"
# The sanitizers' options are the test preset's.
ctest --preset asan -j "${QUENMARK_TEST_JOBS:-$(nproc)}" "$@" </dev/null
