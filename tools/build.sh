#!/usr/bin/env bash
# Configures (once) and builds one preset of CMakePresets.json into
# build/PRESET: tools/build.sh PRESET [cmake --build options, e.g. --target X]
# QUENMARK_JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:?usage: tools/build.sh PRESET [build options]}"
shift
cd "$root"
# Paths relative to the tree in the compiler cache's keys, so a clone in
# another folder (CI's) reuses what was built here.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -j "${QUENMARK_JOBS:-$(nproc)}" "$@"
