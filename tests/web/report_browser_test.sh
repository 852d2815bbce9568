#!/usr/bin/env bash
# The report in a browser: serves an installation root whose cgi-bin/Tabulon.exe
# is the runner, asks for a report with every filter set and one with a hostile
# host mask, and checks that the page shows its four tables and shows the
# hostile text escaped. Screenshots go to BUILD_DIR/web/.
#
# usage: report_browser_test.sh BUILD_DIR ROOT
# Skips (exit 0) while BUILD_DIR/bin/tabulon is not built.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: report_browser_test.sh BUILD_DIR ROOT}
root=${2:-}

if [ ! -x "$build/bin/tabulon" ]; then
  echo "skipped: $build/bin/tabulon is not built yet"
  exit 0
fi
if [ -z "$root" ] || [ ! -x "$root/cgi-bin/Tabulon.exe" ]; then
  echo "report_browser_test: no installation root with cgi-bin/Tabulon.exe given" >&2
  exit 1
fi

out="$build/web"
failures=0
request='report_name=poly_view&period_from=20000101000000&period_to=22220101000000'
request+='&adapter_name=&protocol=&service=&source_host_mask=&source_address_mask='
request+='&dest_host_mask=&dest_address_mask='
"$here/browser_check.sh" --root "$root" --out "$out" --name report --query "$request" \
  || failures=$((failures + 1))

hostile='report_name=poly_view&period_from=20000101000000&period_to=22220101000000'
hostile+='&adapter_name=&protocol=tcp&service=https'
hostile+="&source_host_mask=%3Cscript%3Ealert(1)%3C/script%3E%27%22%25%3B&source_address_mask="
hostile+='&dest_host_mask=&dest_address_mask='
"$here/browser_check.sh" --root "$root" --out "$out" --name report-hostile --query "$hostile" \
  --absent '<script>alert(1)' || failures=$((failures + 1))

[ "$failures" -eq 0 ] || exit 1
echo "report pages passed; screenshots in $out"
