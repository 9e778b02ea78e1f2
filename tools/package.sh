#!/usr/bin/env bash
# Builds the Debian package from build/full: the two programs and the
# packaging files, then `cpack -G DEB`. The .deb lands in build/package.
# Install it with `sudo apt install ./build/package/quenmark_*.deb`, remove it
# with `sudo apt purge quenmark`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./tools/build.sh full --target quenmark quenmark-cli quenmark_package_files
rm -rf build/package
cpack -G DEB --config build/full/CPackConfig.cmake -B build/package
ls build/package/*.deb
