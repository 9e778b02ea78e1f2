#!/usr/bin/env bash
# Installs the Debian packages the programs need to build and run;
# with --tests also those of the tests, benchmarks and fuzzing (./test.sh).
# Idempotent: apt runs only when something is missing.
set -euo pipefail

# The build, the window, quenmark-cli and the demo service.
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin libqt6svg6
  libgl-dev libxkbcommon-dev
  libasio-dev libssl-dev openssl ca-certificates
  libxml2-dev libxslt1-dev xsltproc zlib1g-dev
  libcurl4-openssl-dev nlohmann-json3-dev libzip-dev libicu-dev
  qtkeychain-qt6-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  fonts-wine fonts-dejavu-core python3
)

# The tests, benchmarks and fuzz targets.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils appstream dpkg-dev mpv
  clang libclang-rt-14-dev clang-format clang-tidy
  curl xvfb xauth poppler-utils
  ffmpeg espeak-ng sox
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: tools/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
