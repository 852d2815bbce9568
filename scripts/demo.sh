#!/usr/bin/env bash
# The main job on the embedded default data: a report page from sample traffic when the report
# runner is built, otherwise a patch run over a sample configuration.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$build/bin/tabulon" ] && [ -x "$here/demo-report.sh" ]; then
  exec "$here/demo-report.sh" "$build"
fi
if [ -x "$build/bin/qxpather" ] && [ -x "$here/demo-patcher.sh" ]; then
  exec "$here/demo-patcher.sh" "$build"
fi
echo "Nothing to demonstrate yet: build/bin/qxpather is not built."
