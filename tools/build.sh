#!/usr/bin/env bash
# Configures (once) and builds one preset of CMakePresets.json into
# build/PRESET: tools/build.sh PRESET [cmake --build options, e.g. --target X]
# QUENMARK_JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:?usage: tools/build.sh PRESET [build options]}"
shift
cd "$root"
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -j "${QUENMARK_JOBS:-$(nproc)}" "$@"
