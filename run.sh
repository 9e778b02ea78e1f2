#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quenmark. Works from any
# folder: paths on the command line mean what they mean where you stand.
#   ./run.sh [MOVIE-FILE]          the window, against the real service
#   ./run.sh --demo                the window against the bundled offline demo service
#                                  (its REST face; --demo xmlrpc for the XML-RPC face)
#   ./run.sh --demo-service        the demo service alone, for quenmark-cli: prints the
#                                  two export lines that point quenmark-cli at it
#   ./run.sh hash|session|search|fetch|fit   the terminal companion, quenmark-cli
# QUENMARK_BIN_DIR=DIR runs the programs of an existing build tree instead
# (DIR/app/quenmark, DIR/cli/quenmark-cli, and for the demo
# DIR/tests/service/quenmark-testservice): nothing is installed or built.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

usage() {
  cat <<'EOF'
usage: ./run.sh [--verbose] [MOVIE-FILE]         the window, against the real service
       ./run.sh --demo [rest|xmlrpc] [--verbose] the window against the bundled offline
                                                 demo service (its REST face unless xmlrpc)
       ./run.sh --demo-service [--lifetime SECONDS]
                                                 the demo service alone, for quenmark-cli:
                                                 prints the two export lines that point
                                                 quenmark-cli at it (it stops after 14400 s)
       ./run.sh hash|session|search|fetch|fit ARGS...
                                                 the terminal companion, quenmark-cli
                                                 (its commands and options: quenmark-cli --help)
       ./run.sh --version                        the window program's version
       ./run.sh --help                           this text
Installs what is missing and builds what it runs the first time. QUENMARK_BIN_DIR=DIR
runs the programs of an existing build tree instead: nothing is installed or built.
--verbose lets Qt's and the browser engine's messages through to the terminal.
EOF
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac

case "${1:-}" in
  hash|session|search|fetch|fit) targets=(quenmark-cli) ;;
  --demo-service) targets=(quenmark-cli quenmark-testservice) ;;
  --demo) targets=(quenmark quenmark-cli quenmark-testservice) ;;
  *) targets=(quenmark quenmark-cli) ;;
esac
if [ -n "${QUENMARK_BIN_DIR:-}" ]; then
  bin="$QUENMARK_BIN_DIR"
else
  # Only what the programs need: a first build tree is set up without the
  # tests and benchmarks (./test.sh turns them on), and only the programs
  # are built (the demo's service, quenmark-testservice, only for the demo).
  (
    cd "$here"
    ./tools/install-deps.sh
    if [ ! -f build/full/build.ninja ]; then
      cmake --preset full -DQUENMARK_TESTS=OFF -DQUENMARK_BENCH=OFF >/dev/null
    fi
    # Up to date is the usual case, and not worth a line before every command.
    ./tools/build.sh full --target "${targets[@]}" | { grep -v '^ninja: no work to do\.$' || true; }
  ) >&2
  bin="$here/build/full"
fi

case "${1:-}" in
  hash|session|search|fetch|fit)
    exec "$bin/cli/quenmark-cli" "$@" ;;
  --version)
    exec "$bin/app/quenmark" --version ;;
esac

# The demo's folder goes when the demo ends, unless something was saved in
# it (a downloaded subtitle, a saved page): then it stays, and we say where.
leave_demo_dir() {
  [ -n "${demo_dir:-}" ] && [ -d "$demo_dir" ] || return 0
  local saved=() file
  while IFS= read -r -d '' file; do
    [ -n "${demo_files[$file]:-}" ] || saved+=("$file")
  done < <(find "$demo_dir" -path "$demo_dir/config" -prune -o -type f -print0)
  if ((${#saved[@]})); then
    rm -rf "$demo_dir/config"
    echo "run.sh: kept the demo's folder $demo_dir: it holds ${#saved[@]} file(s) you saved there." >&2
  else
    rm -rf "$demo_dir"
  fi
}

# The demo service in the background, its samples in a folder of its own;
# sets port, api_key, demo_pid, samples (the paths) and demo_dir. The
# service stops when this script ends (its standard input closes).
start_demo() {
  demo_dir="$(mktemp -d)"
  trap leave_demo_dir EXIT
  # Ctrl+C is for this script; the service goes when its input closes.
  coproc DEMO { trap '' INT; exec "$bin/tests/service/quenmark-testservice" --demo --port 0 --make-samples "$demo_dir" "$@"; }
  demo_pid=$DEMO_PID demo_out=${DEMO[0]} demo_in=${DEMO[1]}
  local word key_word kind path
  read -r word port <&"$demo_out" || true
  read -r key_word api_key <&"$demo_out" || true
  if [ "${word:-}" != PORT ] || [ "${key_word:-}" != APIKEY ]; then
    echo "run.sh: the demo service did not start" >&2
    exit 1
  fi
  samples=() first_sample=""
  while read -r -t 5 kind path <&"$demo_out"; do
    [ "$kind" = SAMPLE ] || continue
    samples+=("$path")
    [ -z "$first_sample" ] && first_sample="$path"
    [ "$(basename "$path")" = Night.of.the.Living.Dead.1968.avi ] && first_sample="$path" && break
  done
  # Every sample is on disk before the first is named: what is there now is
  # the demo's own.
  declare -gA demo_files=()
  while IFS= read -r -d '' path; do demo_files[$path]=1; done < <(find "$demo_dir" -type f -print0)
}

if [ "${1:-}" = "--demo-service" ]; then
  shift
  lifetime=14400
  for ((i = 1; i < $#; i++)); do [ "${!i}" = --lifetime ] && j=$((i + 1)) && lifetime="${!j}"; done
  start_demo "$@"
  # The samples after the one the window would open (all come at once).
  while read -r -t 1 kind path <&"$demo_out"; do
    [ "$kind" = SAMPLE ] && samples+=("$path")
  done
  # Ctrl+C ends the script; on the way out the service sees its standard
  # input close, and the samples go.
  trap 'exit 130' INT TERM
  trap 'eval "exec $demo_in>&-"; wait "$demo_pid" 2>/dev/null || true; leave_demo_dir' EXIT
  echo "Demo service on http://127.0.0.1:$port/api/v1 (REST; /xml-rpc for XML-RPC)." >&2
  echo "In another terminal, point quenmark-cli at it:" >&2
  echo "export QUENMARK_ENDPOINT=http://127.0.0.1:$port/api/v1"
  echo "export QUENMARK_API_KEY=$api_key"
  echo "Sample movies in $demo_dir (removed when the service stops, unless you saved" \
       "something there):" >&2
  for path in "${samples[@]}"; do echo "  $path" >&2; done
  echo "for example: ./run.sh fetch --lang en \"$demo_dir\"" >&2
  echo "It stops by itself after $lifetime seconds (--lifetime SECONDS), or on Ctrl+C." >&2
  # Until it ends.
  cat <&"$demo_out" >/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  exit 0
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "run.sh: no display to show the window on (DISPLAY is not set)." >&2
  echo "        On a desktop, run it from a terminal of that desktop; on a server, try: xvfb-run ./run.sh" >&2
  exit 1
fi

if [ "${1:-}" = "--demo" ]; then
  shift
  # The REST face (with the demo's own API key) unless "xmlrpc" follows.
  face=rest
  case "${1:-}" in rest|xmlrpc) face="$1"; shift ;; esac
  start_demo
  # The demo's own settings, in a folder of its own: the first page shows the
  # sample's subtitles in every language. A config.ini beside the program
  # still wins, and nobody's own config.ini is touched.
  mkdir -p "$demo_dir/config/quenmark"
  printf '[config]\nLanguages=all,eng,hun,ger,fre,"hun,eng"\n' >"$demo_dir/config/quenmark/config.ini"
  status=0
  if [ "$face" = rest ]; then
    echo "Demo service on http://127.0.0.1:$port/api/v1 with its own API key" \
         "(./run.sh --demo xmlrpc for the XML-RPC face)." >&2
    endpoint="http://127.0.0.1:$port/api/v1"
  else
    echo "Demo service on http://127.0.0.1:$port/xml-rpc." >&2
    endpoint="http://127.0.0.1:$port/xml-rpc"
    api_key=""
  fi
  echo "Sample movies in $demo_dir; the folder is removed when you close the window," \
       "unless you saved subtitles there (then it stays)." >&2
  XDG_CONFIG_HOME="$demo_dir/config" QUENMARK_API_KEY="$api_key" QUENMARK_ENDPOINT="$endpoint" \
    "$bin/app/quenmark" "${first_sample}" "$@" || status=$?
  eval "exec $demo_in>&-"
  wait "$demo_pid" 2>/dev/null || true
  exit "$status"
fi

exec "$bin/app/quenmark" "$@"
