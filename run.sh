#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quenmark.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh >&2
./tools/build.sh build/full >&2
exec build/full/cli/quenmark-cli "$@"
