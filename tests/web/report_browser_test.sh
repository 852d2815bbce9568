#!/usr/bin/env bash
# The report in a browser: serves a copy of an installation root whose
# cgi-bin/Tabulon.exe is the runner, with a few flows added that have very long
# host names and very large volumes. Asks for a report with every filter set and
# checks its layout at 360, 768, 1280, 1920 and 2560 pixels (and once in the dark
# scheme), its printed form (A4) and its HTML (tidy); asks for one with a hostile
# host mask and checks that the text arrives escaped, and for one that matches
# nothing. Screenshots go to BUILD_DIR/web/.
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$root" "$work/root"
root=$work/root
cat > "$work/long.csv" <<'CSV'
20261201100000,20261201100005,eth0,10.9.0.1,build-agent-0042.continuous-integration.eu-central.corp.example,10.9.0.2,artifact-cache-primary.storage-cluster-07.eu-central.corp.example,tcp,443,https,18000000,5242880000
20261201110000,20261201110005,eth0,10.9.0.3,averyveryveryverylonghostnamewithoutanydotsatallthatmustbreakanyway,10.9.0.2,artifact-cache-primary.storage-cluster-07.eu-central.corp.example,tcp,443,https,2100000000,3987654321
CSV
"$build/bin/flowimport" "$root/data/flows.db" "$work/long.csv" > /dev/null || {
  echo "report_browser_test: the extra flows could not be imported" >&2; exit 1; }
request='report_name=poly_view&period_from=20000101000000&period_to=22220101000000'
request+='&adapter_name=&protocol=&service=&source_host_mask=&source_address_mask='
request+='&dest_host_mask=&dest_address_mask='
"$here/browser_check.sh" --root "$root" --out "$out" --name report --query "$request" \
  --layout "360 768 1280 1920 2560" --dark 1280 --print \
  --expect 'build-agent-0042.continuous-integration.eu-central.corp.example' \
  || failures=$((failures + 1))

# The page as served is valid HTML: tidy finds neither errors nor warnings.
sed '1,/^\r$/d' "$out/report.response.txt" > "$out/report.page.html"
echo "report_browser_test: page of $(wc -c < "$out/report.page.html") bytes"
if ! tidy -quiet -errors -utf8 "$out/report.page.html" > "$out/report.tidy.txt" 2>&1; then
  echo "FAIL: tidy finds the page invalid:"
  cat "$out/report.tidy.txt"
  failures=$((failures + 1))
fi

nothing='report_name=poly_view&period_from=20000101000000&period_to=20000102000000'
nothing+='&adapter_name=eth9&protocol=udp&service=&source_host_mask=&source_address_mask='
nothing+='&dest_host_mask=&dest_address_mask='
"$here/browser_check.sh" --root "$root" --out "$out" --name report-empty --query "$nothing" \
  --layout 360 --expect 'No traffic matched these filters.' --expect '<dd id="adapter">eth9</dd>' \
  || failures=$((failures + 1))

hostile='report_name=poly_view&period_from=20000101000000&period_to=22220101000000'
hostile+='&adapter_name=&protocol=tcp&service=https'
hostile+="&source_host_mask=%3Cscript%3Ealert(1)%3C/script%3E%27%22%25%3B&source_address_mask="
hostile+='&dest_host_mask=&dest_address_mask='
"$here/browser_check.sh" --root "$root" --out "$out" --name report-hostile --query "$hostile" \
  --absent '<script>alert(1)' || failures=$((failures + 1))

[ "$failures" -eq 0 ] || exit 1
echo "report pages passed; screenshots in $out"
