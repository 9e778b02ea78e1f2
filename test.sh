#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh --tests

# No file includes across a forbidden arrow between the folders.
python3 tools/check-includes.py .

# The core alone, with no Qt anywhere: proves it builds without the window.
./tools/build.sh core

# Everything, then every test. A tree that ./run.sh set up has the tests
# and benchmarks off: on again.
cmake --preset full -DQUENMARK_TESTS=ON -DQUENMARK_BENCH=ON >/dev/null
./tools/build.sh full
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
cd build/full
ctest --output-on-failure --timeout 900 -j "${QUENMARK_TEST_JOBS:-2}" </dev/null

# The core tests again under AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer.
cd ../..
./tools/sanitize.sh

# A short run of every fuzz target, where clang is there to build them.
if command -v clang++ >/dev/null; then
  ./tools/fuzz.sh "${QUENMARK_FUZZ_SECONDS:-20}"
fi
