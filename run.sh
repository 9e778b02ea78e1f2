#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quenmark.
#   ./run.sh [MOVIE-FILE]          the window, against the real service
#   ./run.sh --demo                the window against the bundled offline demo service
#                                  (its REST face; --demo xmlrpc for the XML-RPC face)
#   ./run.sh hash|session|search   the terminal companion, quenmark-cli
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh >&2
./tools/build.sh full >&2
bin=build/full

case "${1:-}" in
  hash|session|search|-h|--help)
    exec "$bin/cli/quenmark-cli" "$@" ;;
esac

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
  demo_dir="$(mktemp -d)"
  trap 'rm -rf "$demo_dir"' EXIT
  # The service stops when this script closes its standard input.
  coproc DEMO { exec python3 tools/demo/demo_service.py --port 0 --make-samples "$demo_dir"; }
  demo_pid=$DEMO_PID
  read -r word port <&"${DEMO[0]}" || true
  read -r key_word api_key <&"${DEMO[0]}" || true
  if [ "${word:-}" != PORT ] || [ "${key_word:-}" != APIKEY ]; then
    echo "run.sh: the demo service did not start" >&2
    exit 1
  fi
  first_sample=""
  while read -r -t 5 kind path <&"${DEMO[0]}"; do
    [ "$kind" = SAMPLE ] && [ -z "$first_sample" ] && first_sample="$path"
    [ "$kind" = SAMPLE ] && [ "$(basename "$path")" = Night.of.the.Living.Dead.1968.avi ] && first_sample="$path" && break
  done
  # The demo's own settings, in a folder of its own: the first page shows the
  # sample's subtitles in every language. A config.ini beside the program
  # still wins, and nobody's own config.ini is touched.
  mkdir -p "$demo_dir/config/quenmark"
  printf '[config]\nLanguages=all,eng,hun,ger,fre,"hun,eng"\n' >"$demo_dir/config/quenmark/config.ini"
  status=0
  if [ "$face" = rest ]; then
    echo "Demo service on http://127.0.0.1:$port/api/v1 with its own API key" \
         "(./run.sh --demo xmlrpc for the XML-RPC face); sample movies in $demo_dir" >&2
    endpoint="http://127.0.0.1:$port/api/v1"
  else
    echo "Demo service on http://127.0.0.1:$port/xml-rpc; sample movies in $demo_dir" >&2
    endpoint="http://127.0.0.1:$port/xml-rpc"
    api_key=""
  fi
  XDG_CONFIG_HOME="$demo_dir/config" QUENMARK_API_KEY="$api_key" QUENMARK_ENDPOINT="$endpoint" \
    "$bin/app/quenmark" "${first_sample}" "$@" || status=$?
  eval "exec ${DEMO[1]}>&-"
  wait "$demo_pid" 2>/dev/null || true
  exit "$status"
fi

exec "$bin/app/quenmark" "$@"
