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
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# As many tests at once as the machine has cores; QUENMARK_TEST_JOBS sets
# another count.
ctest --preset full -j "${QUENMARK_TEST_JOBS:-$(nproc)}" </dev/null

# Every file as clang-format writes it; no clang-tidy warning in the product
# files that differ from the last commit recorded tidy (tools/tidy-clean).
./tools/check-style.sh

# The core tests again under AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer.
./tools/sanitize.sh

# A short run of every fuzz target, where clang is there to build them.
if command -v clang++ >/dev/null; then
  ./tools/fuzz.sh "${QUENMARK_FUZZ_SECONDS:-20}"
fi
