#!/usr/bin/env bash
# Builds and runs every benchmark, then prints all their ratios together:
#   tools/bench.sh [BUILD_DIR] [--quick]
# BUILD_DIR defaults to build/bench (an optimised build of its own). --quick
# runs the window benchmarks with fewer repetitions. A few minutes in all
# (the first run also makes the fit's long films, some eight minutes, once);
# the machine's load is printed, since other work skews the figures. Lines
# "info" are figures to compare with, not judged; "ratio" lines are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/bench"
quick=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick) ;;
    -*) echo "usage: tools/bench.sh [BUILD_DIR] [--quick]" >&2; exit 2 ;;
    *) dir="$arg" ;;
  esac
done

benches=(bench_moviehash bench_api bench_rest bench_rest_cli bench_fetch bench_render bench_render_native
         bench_render_process bench_cold_start bench_window_search bench_fit)
if [ ! -f "$dir/build.ninja" ]; then
  (cd "$root" && cmake --preset bench >/dev/null)
fi
cmake --build "$dir" -j "${QUENMARK_JOBS:-2}" --target "${benches[@]}"

# The window runs offscreen, without GPU or sandbox (as root), no network.
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-background-networking}"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# A runtime folder of the run's own, in memory as a desktop session's
# /run/user/<uid> is: the request and log-in budgets of the user's other
# programs (and other runs' tests) do not count against the benchmarks, and
# the budget's state file is not rewritten on a disk on every request.
runtime="$(mktemp -d -p /dev/shm quenmark-bench.XXXXXX 2>/dev/null || mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
log="$(mktemp)"
trap 'rm -f "$log"; rm -rf "$runtime"' EXIT
run() {
  echo "== $* (load: $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$log"
  "$@" </dev/null 2>&1 | tee -a "$log"
}
run "$dir/bench/bench_moviehash"
run "$dir/bench/api/bench_api"
run "$dir/bench/rest/bench_rest"
run "$dir/bench/rest/bench_rest_cli"
run "$dir/bench/rest/bench_fetch"
run "$dir/bench/render/bench_render"
run "$dir/bench/render/bench_render_native"
run "$dir/bench/render/bench_render_process"
run "$dir/bench/window/bench_cold_start" ${quick:+--runs 3}
run "$dir/bench/window/bench_window_search" "${quick[@]}"
run "$dir/bench/fit/bench_fit"

echo
echo "== every ratio ($(nproc) cores, load at end: $(cut -d' ' -f1-3 /proc/loadavg))"
grep '^ratio' "$log"
if grep -q '^info' "$log"; then
  echo "== for information (no target)"
  grep '^info' "$log"
fi
