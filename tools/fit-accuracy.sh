#!/usr/bin/env bash
# Makes the test films and prints the fit's accuracy: the share of good cases
# per family and per target, then a line for every bad case.
#   tools/fit-accuracy.sh [--full] [--seed N] [BUILD_DIR]
# The small set (what the tests assert) by default; --full is the set the
# figures in docs/PERFORMANCE.md come from (24 cases a family). BUILD_DIR
# defaults to build/bench; the films stay in it, and a case whose recipe is
# unchanged is not made again. Exits 3 when a target is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/bench"
set=small
seed=27
while [ $# -gt 0 ]; do
  case "$1" in
    --full) set=full ;;
    --seed) seed="$2"; shift ;;
    -*) echo "usage: tools/fit-accuracy.sh [--full] [--seed N] [BUILD_DIR]" >&2; exit 2 ;;
    *) dir="$1" ;;
  esac
  shift
done
jobs="${QUENMARK_JOBS:-$(nproc)}"

if [ ! -f "$dir/build.ninja" ]; then
  (cd "$root" && cmake --preset bench >/dev/null)
fi
cmake --build "$dir" -j "$jobs" --target fit_accuracy

corpus="$dir/fit-corpus/$set-$seed"
python3 "$root/tests/fit/films.py" "$corpus" "--$set" --seed "$seed" --jobs "$jobs"
"$dir/bench/fit/fit_accuracy" "$corpus/manifest.jsonl" --jobs "$jobs"
