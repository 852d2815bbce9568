#!/usr/bin/env bash
# The report from sample traffic in an installation root (a Release build installed with
# `cmake --install`): fills the root's flow store with a week of generated office traffic,
# runs tabulon for a sample request and prints where the page is and how to serve the root.
#   scripts/demo-report.sh ROOT
set -euo pipefail
root=${1:?usage: scripts/demo-report.sh INSTALLATION_ROOT}
root=$(cd "$root" && pwd)
records=${DEMO_RECORDS:-100000}

if [ ! -x "$root/cgi-bin/Tabulon.exe" ] || [ ! -x "$root/bin/flowgen" ]; then
  echo "demo-report: $root is not an installation root; run make install first" >&2
  exit 1
fi
rm -f "$root"/data/flows.db "$root"/output/*.html

echo "== Generating $records flows of sample traffic (7 days up to today) in $root/data/flows.db"
"$root/bin/flowgen" --records "$records" --days 7 "$root/data/flows.db"

from=$(date -d '6 days ago' +%Y%m%d000000)
query="report_name=poly_view&period_from=$from&period_to=22220101000000&adapter_name="
query+="&protocol=&service=&source_host_mask=&source_address_mask=&dest_host_mask=&dest_address_mask="
echo
echo "== Running: cgi-bin/Tabulon.exe '$query'"
page=$(FLOWTALLY_ROOT=$root "$root/cgi-bin/Tabulon.exe" "$query")
echo
echo "== The page as text (the first rows of each table)"
# Table rows are marked with '@' before the markup goes, so that only five of each are shown.
tr -d '\r' < "$page" | sed -n '/<body>/,$p' |
  sed -e 's|<h2>\(.*\)</h2>|\n\1|' -e 's|<dt>\([^<]*\)</dt><dd[^>]*>\(.*\)</dd>|  \1: \2|' \
      -e 's|^<tr class="n\?e">|@|' -e 's|</t[dh]><t[dh][^>]*>|  |g' -e 's|<[^>]*>||g' \
      -e 's|&amp;|\&|g' -e 's|\xE2\x80\xAF| |g' |
  awk '/^$/ { rows = 0 } /^@/ { if (++rows > 5) next; sub(/^@/, "") } NF || /^$/' | cat -s
address=$(sed -n 's/^server.bind *= *"\(.*\)"/\1/p' "$root/web/settings.conf")
port=$(sed -n 's/^server.port *= *\([0-9]*\)/\1/p' "$root/web/settings.conf")
cat <<TEXT

== The page is $page
   Open it in a browser:  file://$page

   To serve the installation root as the plug-in's URLs expect it, run
     make serve        (or, as the owner of $root/output: $root/bin/serve)
   and open http://$address:$port/cgi-bin/Tabulon.exe?$query
   Address and port: $root/web/settings.conf; the server's logs: $root/log/.
TEXT
