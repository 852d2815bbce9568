#!/usr/bin/env bash
# The main job on the embedded default data: a report page from sample traffic when the
# installation root holds the report runner, otherwise a patch run over a sample configuration.
#   scripts/demo.sh ROOT   (an installation root: `cmake --install build-release --prefix ROOT`)
set -euo pipefail
root=${1:?usage: scripts/demo.sh INSTALLATION_ROOT}
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$root/cgi-bin/Tabulon.exe" ] && [ -x "$here/demo-report.sh" ]; then
  exec "$here/demo-report.sh" "$root"
fi
if [ -x "$root/bin/qxpather" ] && [ -x "$here/demo-patcher.sh" ]; then
  exec "$here/demo-patcher.sh" "$root"
fi
echo "Nothing to demonstrate yet: $root/bin/qxpather is not installed."
