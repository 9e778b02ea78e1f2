#!/usr/bin/env bash
# Soak run: ROUNDS log-in/search/log-out rounds in one quenmark-cli process
# against quenmark-testservice on 127.0.0.1, with the process's resident memory
# sampled every 100 rounds. Fails when it grew by more than 5% from round 100
# to the end.   tools/soak.sh [ROUNDS] [BUILD_DIR]   (2000, build/soak)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-2000}"
build="${2:-$root/build/soak}"
results="${QUENMARK_SOAK_RESULTS:-50}"
[ "$rounds" -ge 200 ] || { echo "soak.sh: at least 200 rounds" >&2; exit 2; }

if [ ! -x "$build/cli/quenmark-cli" ] || [ ! -x "$build/tests/service/quenmark-testservice" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENMARK_GUI=OFF -DQUENMARK_BENCH=OFF >/dev/null
  cmake --build "$build" -j "${QUENMARK_JOBS:-2}" --target quenmark-cli quenmark-testservice
fi

tmp="$(mktemp -d)"
cleanup() {
  exec 4<&- 2>/dev/null || true
  [ -n "${cli_pid:-}" ] && kill "$cli_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The service exits when its standard input (our end of the pipe) closes.
coproc SERVICE { exec "$build/tests/service/quenmark-testservice" --results "$results"; }
read -r word port <&"${SERVICE[0]}"
[ "$word" = PORT ] || { echo "soak.sh: the test service did not start" >&2; exit 1; }

rss() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$cli_pid/status"; }

: >"$tmp/config.ini"
mkfifo "$tmp/progress" "$tmp/page"
start=$(date +%s.%N)
# The page goes to a pipe that is read only after the last sample, so the
# process is still there to be measured.
"$build/cli/quenmark-cli" search --imdb 133093 --repeat "$rounds" --config "$tmp/config.ini" \
  --endpoint "http://127.0.0.1:$port/xml-rpc" -o "$tmp/page" 2>"$tmp/progress" &
cli_pid=$!
exec 4<"$tmp/progress"

printf '%8s %10s\n' rounds 'RSS (kB)'
first="" last="" peak=""
while read -r line <&4; do
  case "$line" in
    *" of $rounds rounds done")
      n="${line#quenmark-cli: }"; n="${n%% of*}"
      now=$(rss VmRSS)
      printf '%8s %10s\n' "$n" "$now"
      [ -n "$first" ] || first="$now"
      if [ "$n" = "$rounds" ]; then
        last="$now"; peak=$(rss VmHWM)
        break
      fi
      ;;
    *) echo "$line" >&2 ;;
  esac
done
page="$(cat "$tmp/page")"
rc=0
wait "$cli_pid" || rc=$?
cli_pid=""
end=$(date +%s.%N)
eval "exec ${SERVICE[1]}>&-"

if [ "$rc" -ne 0 ] || [ -z "$last" ]; then
  echo "soak.sh: quenmark-cli failed (exit $rc)" >&2
  exit 1
fi
case "$page" in
  *"<h3>Results: $results</h3>"*) ;;
  *) echo "soak.sh: the last page is not the expected results page" >&2; exit 1 ;;
esac
awk -v a="$first" -v b="$last" -v p="$peak" -v r="$rounds" -v s="$start" -v e="$end" 'BEGIN {
  g = (b - a) * 100 / a
  printf "rounds %d in %.1f s (%.1f ms a round), RSS after 100: %d kB, at the end: %d kB, growth %+.2f%%, peak %d kB\n",
    r, e - s, (e - s) * 1000 / r, a, b, g, p
  exit g > 5 ? 1 : 0
}' || { echo "soak.sh: resident memory grew by more than 5%" >&2; exit 1; }
