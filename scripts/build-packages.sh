#!/usr/bin/env bash
# Builds the Debian packages flowtally-server and flowtally-desktop from a Release tree.
#   scripts/build-packages.sh RELEASE_DIR OUT_DIR
# RELEASE_DIR is a configured Release build (`make release`), of which only what an
# installation holds is built. debian/rules runs in a scratch copy of debian/ under OUT_DIR,
# so that the source tree stays as it is; the packages land in OUT_DIR, the build's log in
# OUT_DIR/build.log. JOBS sets the parallel jobs (default: the number of processors).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "${1:?usage: build-packages.sh RELEASE_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: build-packages.sh RELEASE_DIR OUT_DIR}"
out=$(cd "$2" && pwd)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
work=$out/flowtally-$version
rm -rf "$work" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mkdir -p "$work"
cp -r "$source_dir/debian" "$work/"
trap 'rm -rf "$work"' EXIT
# A tree configured before the sources changed may lack targets they added: generate it anew.
cmake "$release" > "$out/configure.log" 2>&1 || {
  tail -n 20 "$out/configure.log" >&2
  echo "build-packages: $release cannot be configured" >&2
  exit 1
}
if ! (cd "$work" && FLOWTALLY_SOURCE_DIR=$source_dir FLOWTALLY_RELEASE_DIR=$release \
      DEB_BUILD_OPTIONS="noautodbgsym parallel=${JOBS:-$(nproc)}" \
      dpkg-buildpackage --build=binary --no-sign) > "$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "build-packages: dpkg-buildpackage failed; the whole log: $out/build.log" >&2
  exit 1
fi
ls "$out"/*.deb
