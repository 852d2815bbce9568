#!/usr/bin/env bash
# Checks the browser harness itself with a stand-in CGI program: a page with
# the four tables passes, hostile query text must arrive escaped, and a page
# with a table missing fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: browser_harness_test.sh OUTPUT_DIR}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/cgi-bin"

# The stand-in decodes the query, escapes it and shows it above TABLES tables.
cat > "$root/cgi-bin/Tabulon.exe" <<'CGI'
#!/bin/bash
decoded=$(printf '%s' "$QUERY_STRING" | sed -e 's/+/ /g' -e 's/%\([0-9A-Fa-f][0-9A-Fa-f]\)/\\x\1/g')
escaped=$(printf '%b' "$decoded" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
printf 'Content-Type: text/html; charset=utf-8\r\n\r\n'
printf '<!DOCTYPE html><html><head><title>Poly-View</title></head><body>\n'
printf '<h1>Poly-View</h1><p id="request">%s</p>\n' "$escaped"
i=0
while [ "$i" -lt "${TABLES:-4}" ]; do
  printf '<table><tr><th>Key</th><th>Bytes</th></tr><tr><td>row</td><td>%s</td></tr></table>\n' "$i"
  i=$((i + 1))
done
printf '</body></html>\n'
CGI
chmod +x "$root/cgi-bin/Tabulon.exe"

failures=0
hostile='report_name=poly_view&source_host_mask=%3Cscript%3Ealert(1)%3C/script%3E'
if ! "$here/browser_check.sh" --root "$root" --out "$out" --name stand-in --query "$hostile" \
    --expect '<h1>Poly-View</h1>' --expect '&lt;script&gt;alert(1)&lt;/script&gt;' \
    --absent '<script>alert(1)'; then
  echo "FAIL: the stand-in page did not pass"
  failures=$((failures + 1))
fi

"$here/browser_check.sh" --root "$root" --out "$out" --name stand-in-3-tables \
  --query report_name=poly_view --env TABLES=3 > "$out/stand-in-3-tables.txt" 2>&1
rc=$?
if [ "$rc" -ne 1 ] || ! grep -qF 'FAIL: tables: expected 4, found 3' "$out/stand-in-3-tables.txt"; then
  echo "FAIL: a page with three tables was not reported (exit $rc):"
  cat "$out/stand-in-3-tables.txt"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "harness checks passed"
