#!/usr/bin/env bash
# The report from sample traffic: copies the build's installation root to demo/report,
# fills its flow store with a week of generated office traffic, runs tabulon for a sample
# request and prints where the page is and how to serve the root with a web server.
#   scripts/demo-report.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$repo/$build ;; esac
source_root=$build/install-root
demo=$repo/demo/report
records=${DEMO_RECORDS:-100000}

if [ ! -x "$source_root/cgi-bin/Tabulon.exe" ]; then
  echo "demo-report: $source_root is not assembled; build the whole project first" >&2
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
cp -a "$source_root" "$demo/root"
root=$demo/root
rm -f "$root"/data/* "$root"/output/*

echo "== Generating $records flows of sample traffic (7 days up to today)"
"$build/bin/flowgen" --records "$records" --days 7 "$root/data/flows.db"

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
cat <<TEXT

== The page is $page
   Open it in a browser:  file://$page

   To serve the installation root as the plug-in's URLs expect it
   (http://127.0.0.1:8080/cgi-bin/Tabulon.exe?$query):
     cat > $demo/lighttpd.conf <<'CONF'
     server.document-root = "$root"
     server.bind = "127.0.0.1"
     server.port = 8080
     server.modules = ("mod_cgi")
     cgi.assign = (".exe" => "")
     CONF
     lighttpd -D -f $demo/lighttpd.conf
TEXT
