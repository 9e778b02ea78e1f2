#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, one after the
# other at low priority: tools/fuzz.sh SECONDS [name ...]
# Needs clang. New inputs go to build/fuzz/corpus/<name> (the seeds in
# fuzz/corpus/<name> are only read); a crash is saved under
# build/fuzz/artifacts/<name>/ and fails the run once every target has had its turn.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: tools/fuzz.sh SECONDS [name ...]}"
shift
names=("$@")
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed" >&2; exit 2; }

build="$root/build/fuzz"
mkdir -p "$build"
# Quiet when it builds; the compiler's words when it does not.
if ! QUENMARK_JOBS="${QUENMARK_JOBS:-2}" nice -n 10 "$root/tools/build.sh" fuzz >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "fuzz.sh: the fuzz targets did not build (whole log: $build/build.log)" >&2
  exit 1
fi
# Every target fuzz/CMakeLists.txt builds, unless some are named.
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && names+=("${exe##*/fuzz_}")
  done
fi

failed=()
printf '%-16s %8s %12s %10s %s\n' target seconds executions exec/s result
for name in "${names[@]}"; do
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/logs/$name.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  dict=()
  case "$name" in
    text_transforms|results_page|native_render) dict=(-dict="$root/fuzz/dict/xmlrpc.dict") ;;
  esac
  # Answers are capped, so a reader that builds more than the caps allow
  # fails here (libFuzzer's default limit is 2048 MB). A small quarantine
  # keeps freed memory from counting against it.
  limit=()
  asan="${ASAN_OPTIONS:-}"
  case "$name" in
    rest_documents) limit=(-rss_limit_mb=256); asan="${asan:+$asan:}quarantine_size_mb=16" ;;
    native_render|results_page) limit=(-rss_limit_mb=512); asan="${asan:+$asan:}quarantine_size_mb=16" ;;
  esac
  rc=0
  ASAN_OPTIONS="$asan" nice -n 10 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "${limit[@]}" \
    ${QUENMARK_FUZZ_FLAGS:-} \
    "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    result=clean
  else
    result="FAILED (exit $rc, see $log)"
    failed+=("$name")
  fi
  printf '%-16s %8s %12s %10s %s\n' "$name" "$seconds" "${execs:-?}" "${rate:-?}" "$result"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
