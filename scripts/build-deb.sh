#!/usr/bin/env bash
# Builds the Debian package pelicar with Debian's own tools (dpkg-buildpackage,
# debhelper) from a clean copy of the tree: the files git knows, committed or
# not, without any build folder. No test is built or run.
# Usage: scripts/build-deb.sh   (DEB_DIR picks the folder, default build-deb;
#                                JOBS the parallel jobs, default all cores)
# Result: $DEB_DIR/pelicar_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out=${DEB_DIR:-build-deb}
version=$(dpkg-parsechangelog -SVersion)
tree=$out/pelicar-$version
rm -rf "$out"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - -cf - | tar -xf - -C "$tree"
(cd "$tree" && dpkg-buildpackage -b -us -uc -j"${JOBS:-$(nproc)}")
ls "$out"/pelicar_"${version}"_*.deb
