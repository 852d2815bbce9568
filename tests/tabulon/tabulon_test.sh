#!/usr/bin/env bash
# tabulon end to end: a copy of the build's installation root gets a flow store imported
# from flows.csv (hand-counted totals); requests that use every filter must give the four
# tables' rows and numbers and the header values; hostile filter values must show escaped
# and leave the data alone; a request for another report or a failing report must give an
# error and no page. With STORE (a ClickHouse store's URL) the flows go there and the
# services read them from there; the checks that break the SQLite file itself are left out.
#
# usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT [STORE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_root=${1:?usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT}
flowimport=${2:?usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT [STORE]}
store=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cp -a "$install_root" "$root"
rm -f "$root"/data/* "$root"/output/*
if [ -n "$store" ]; then
  "$flowimport" "$store" "$here/flows.csv" > /dev/null || { echo "FAIL import"; exit 1; }
  sed -i "s|\"--store=data\\\\flows.db\"|\"--store=$store\"|" "$root/svc.conf"
  grep -qF -- "--store=$store" "$root/svc.conf" || { echo "FAIL svc.conf store"; exit 1; }
else
  "$flowimport" "$root/data/flows.db" "$here/flows.csv" > /dev/null || { echo "FAIL import"; exit 1; }
fi
page=$root/output/poly_view.html
failures=0

fail() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; failures=$((failures + 1)); }

check() {  # check ID EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1" "expected: $(printf '%q' "$2")" "actual:   $(printf '%q' "$3")"
}

# Percent-encodes a query value byte by byte.
encode() {
  local text=$1 out= c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [a-zA-Z0-9.~_-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

# request KEY=VALUE...: the query with every filter (unset ones empty), period defaults.
request() {
  declare -A v=([period_from]=20261201000000 [period_to]=22220101000000)
  local pair query=report_name=poly_view key
  for pair in "$@"; do v[${pair%%=*}]=${pair#*=}; done
  for key in period_from period_to adapter_name source_address_mask source_host_mask \
             dest_address_mask dest_host_mask service protocol; do
    query+="&$key=$(encode "${v[$key]-}")"
  done
  printf '%s' "$query"
}

run() {  # run QUERY: tabulon from the command line, its status in $status
  out=$("$root/cgi-bin/Tabulon.exe" "$1" 2> "$work/stderr")
  status=$?
  # The last line is the runner's message; log records of the services come before it.
  err=$(tail -n 1 "$work/stderr")
}

# The lines of table ID on the page.
table() { tr -d '\r' < "$page" | sed -n "/<table id=\"$1\">/,/<\/table>/p"; }
# The rows of table ID as "key flows packets bytes", one a line: the key from the key cell's
# title, the numbers from their exact data-value (the cells show them grouped, bytes in units).
rows() {
  table "$1" | awk '/^<tr class="n?e"/ {
    t = $0; match(t, /title="[^"]*"/); out = substr(t, RSTART + 7, RLENGTH - 8)
    while (match(t, /data-value="[0-9]+"/)) {
      out = out " " substr(t, RSTART + 12, RLENGTH - 13); t = substr(t, RSTART + RLENGTH)
    }
    print out
  }'
}
# The shares of table ID's rows added up, and the coverage line's figure, both in tenths of a
# percent: "SUM COVERED".
shares() {
  table "$1" | awk '/^<tr class="n?e"/ { match($0, /[0-9]+\.[0-9]%<\/td><\/tr>/); split(substr($0, RSTART, RLENGTH), p, "%"); sum += p[1] * 10 }
    /^<tr class="coverage"/ { match($0, /, [0-9]+\.[0-9]% of/); covered = substr($0, RSTART + 2, RLENGTH - 6) * 10 }
    END { printf "%d %d\n", sum + 0.5, covered + 0.5 }'
}
# The page is written with CR LF line ends, as the suite writes text files.
field() { tr -d '\r' < "$page" | sed -n "s|.*<dd id=\"$1\">\(.*\)</dd>.*|\1|p"; }

# expect_tables ID QUERY SOURCE DEST PROTOCOLS SERVICES (rows joined by ';')
expect_tables() {
  local id=$1 query=$2
  run "$query"
  if [ "$status" -ne 0 ]; then fail "$id.status" "status $status: $err"; return; fi
  check "$id.stdout" "$page" "$out"
  check "$id.source" "$3" "$(rows source-hosts | paste -sd ';')"
  check "$id.dest" "$4" "$(rows destination-hosts | paste -sd ';')"
  check "$id.protocols" "$5" "$(rows protocols | paste -sd ';')"
  check "$id.services" "$6" "$(rows services | paste -sd ';')"
  local t sums
  for t in source-hosts destination-hosts protocols services; do
    sums=$(shares $t)
    if table $t | grep -q '^<tr class="empty"'; then
      check "$id.$t.empty" '0 0' "$sums"
    else
      check "$id.$t.shares.add.up" "${sums#* }" "${sums% *}"
    fi
  done
}

all_source='srv-db.office.example 1 100 500000;lab%1.office.example 1 20 30000;ws-007.office.example 3 16 12200;ws-008.office.example 2 6 4084;10.2.0.6 1 3 900'
all_dest='backup.office.example 1 100 500000;www.example.com 4 39 46000;ws-007.office.example 1 3 900;dns.office.example 2 3 284'
all_protocols='tcp 5 139 546000;udp 2 5 1100;icmp 1 1 84'
all_services='ssh 1 100 500000;https 3 34 42000;http 1 5 4000;syslog 1 3 900;domain 1 2 200;echo 1 1 84'

expect_tables all "$(request)" "$all_source" "$all_dest" "$all_protocols" "$all_services"
check all.from '2026-12-01 00:00:00' "$(field period-from)"
check all.to 'open end' "$(field period-to)"
for f in adapter source destination protocol service; do
  check "all.$f" '<span class="any">any</span>' "$(field $f)"
done
check all.coverage '<tr class="coverage"><td colspan="5" title="547 184 bytes in total">All 5 rows, 100.0% of 547 kB</td></tr>' \
  "$(table source-hosts | grep '^<tr class="coverage"' | sed 's/\xE2\x80\xAF/ /g')"
check all.topcount 10 "$(field top-count)"
check all.title '<h1>Poly-View traffic report</h1>' "$(tr -d '\r' < "$page" | grep '<h1>')"
grep -q '#[A-Za-z]*#' "$page" && fail all.keywords "a keyword is left on the page"

# The start of the period belongs to it, its end does not.
expect_tables period "$(request period_from=20261201100000 period_to=20261204000000)" \
  'srv-db.office.example 1 100 500000;lab%1.office.example 1 20 30000;ws-007.office.example 2 12 10200;ws-008.office.example 2 6 4084;10.2.0.6 1 3 900' \
  'backup.office.example 1 100 500000;www.example.com 3 35 44000;ws-007.office.example 1 3 900;dns.office.example 2 3 284' \
  'tcp 4 135 544000;udp 2 5 1100;icmp 1 1 84' \
  'ssh 1 100 500000;https 2 30 40000;http 1 5 4000;syslog 1 3 900;domain 1 2 200;echo 1 1 84'
check period.from '2026-12-01 10:00:00' "$(field period-from)"
check period.to '2026-12-04 00:00:00' "$(field period-to)"

expect_tables adapter "$(request adapter_name=eth1)" \
  'srv-db.office.example 1 100 500000;10.2.0.6 1 3 900' \
  'backup.office.example 1 100 500000;ws-007.office.example 1 3 900' \
  'tcp 1 100 500000;udp 1 3 900' 'ssh 1 100 500000;syslog 1 3 900'
check adapter.header eth1 "$(field adapter)"

expect_tables source.address "$(request source_address_mask=10.1.0.*)" \
  'lab%1.office.example 1 20 30000;ws-007.office.example 3 16 12200;ws-008.office.example 2 6 4084' \
  'www.example.com 4 39 46000;dns.office.example 2 3 284' \
  'tcp 4 39 46000;udp 1 2 200;icmp 1 1 84' \
  'https 3 34 42000;http 1 5 4000;domain 1 2 200;echo 1 1 84'
check source.address.header '10.1.0.*' "$(field source)"

# Host masks ignore case; with both masks given the header shows the address mask.
expect_tables source.host "$(request source_host_mask=WS-00*)" \
  'ws-007.office.example 3 16 12200;ws-008.office.example 2 6 4084' \
  'www.example.com 3 19 16000;dns.office.example 2 3 284' \
  'tcp 3 19 16000;udp 1 2 200;icmp 1 1 84' \
  'https 2 14 12000;http 1 5 4000;domain 1 2 200;echo 1 1 84'
check source.host.header 'WS-00*' "$(field source)"
run "$(request source_host_mask=ws-* source_address_mask=10.1.0.8)"
check source.both.header '10.1.0.8' "$(field source)"
check source.both.rows 'ws-008.office.example 2 6 4084' "$(rows source-hosts | paste -sd ';')"

expect_tables dest.address "$(request dest_address_mask=93.184.216.34)" \
  'lab%1.office.example 1 20 30000;ws-007.office.example 2 14 12000;ws-008.office.example 1 5 4000' \
  'www.example.com 4 39 46000' 'tcp 4 39 46000' 'https 3 34 42000;http 1 5 4000'
check dest.address.header '93.184.216.34' "$(field destination)"

expect_tables dest.host "$(request dest_host_mask=*.OFFICE.example)" \
  'srv-db.office.example 1 100 500000;10.2.0.6 1 3 900;ws-007.office.example 1 2 200;ws-008.office.example 1 1 84' \
  'backup.office.example 1 100 500000;ws-007.office.example 1 3 900;dns.office.example 2 3 284' \
  'tcp 1 100 500000;udp 2 5 1100;icmp 1 1 84' \
  'ssh 1 100 500000;syslog 1 3 900;domain 1 2 200;echo 1 1 84'
check dest.host.header '*.OFFICE.example' "$(field destination)"

expect_tables protocol "$(request protocol=udp)" \
  '10.2.0.6 1 3 900;ws-007.office.example 1 2 200' \
  'ws-007.office.example 1 3 900;dns.office.example 1 2 200' 'udp 2 5 1100' \
  'syslog 1 3 900;domain 1 2 200'
check protocol.header udp "$(field protocol)"

expect_tables service.name "$(request service=https)" \
  'lab%1.office.example 1 20 30000;ws-007.office.example 2 14 12000' \
  'www.example.com 3 34 42000' 'tcp 3 34 42000' 'https 3 34 42000'
check service.header https "$(field service)"
expect_tables service.port "$(request service=53)" \
  'ws-007.office.example 1 2 200' 'dns.office.example 1 2 200' 'udp 1 2 200' 'domain 1 2 200'

expect_tables combined "$(request adapter_name=eth0 protocol=tcp service=443 source_host_mask=ws-* period_to=20261205000000)" \
  'ws-007.office.example 2 14 12000' 'www.example.com 2 14 12000' 'tcp 2 14 12000' 'https 2 14 12000'

# Hostile values: shown escaped, matched as plain text, and the data stays as it was.
hostile() {  # hostile ID KEY VALUE HEADER_FIELD ESCAPED SOURCE_ROWS
  expect_tables "hostile.$1" "$(request "$2=$3")" "$6" "${7-}" "${8-}" "${9-}"
  check "hostile.$1.header" "$5" "$(field "$4")"
  # A table without rows says so instead of staying blank.
  [ -n "$6" ] || check "hostile.$1.empty" 4 "$(grep -c '<tr class="empty"><td colspan="5">No traffic matched these filters.</td></tr>' "$page")"
}
hostile quotes source_host_mask "o'brien\"*" source 'o&#39;brien&quot;*' '' '' '' ''
hostile script source_host_mask '<script>alert(1)</script>' source \
  '&lt;script&gt;alert(1)&lt;/script&gt;' '' '' '' ''
grep -q '<script' "$page" && fail hostile.script.raw "the page holds a script element"
hostile percent source_host_mask '%' source '%' '' '' '' ''
hostile percent.literal source_host_mask 'lab%1*' source 'lab%1*' 'lab%1.office.example 1 20 30000' \
  'www.example.com 1 20 30000' 'tcp 1 20 30000' 'https 1 20 30000'
hostile statement dest_host_mask "*'; DROP TABLE flows; --" destination \
  '*&#39;; DROP TABLE flows; --' '' '' '' ''
hostile adapter adapter_name "eth0' OR '1'='1" adapter 'eth0&#39; OR &#39;1&#39;=&#39;1' '' '' '' ''
expect_tables after.hostile "$(request)" "$all_source" "$all_dest" "$all_protocols" "$all_services"

# The same request as data for scripts: every row (the page shows the top two here), exact
# numbers and the request's values, from the same store; the page is still written.
containers=(source-hosts:VolumeBySourceHost destination-hosts:VolumeByDestinationHost
            protocols:VolumeByProtocol services:VolumeByServices)
sed -i 's/^topcount = 10/topcount = 2/' "$root/config/reports.ini"
data_request="$(request protocol=tcp source_host_mask=*.office.example)"
run "$data_request"
declare -A page_rows
for pair in "${containers[@]}"; do page_rows[${pair%%:*}]=$(rows "${pair%%:*}" | paste -sd ';'); done
check data.page.cut 'srv-db.office.example 1 100 500000;lab%1.office.example 1 20 30000' \
  "${page_rows[source-hosts]}"
check data.page.coverage 'Top 2 of 4 rows, 97.1% of 546 kB' \
  "$(table source-hosts | sed -n 's|^<tr class="coverage"><td[^>]*>\(.*\)</td></tr>$|\1|p')"
data_rows='srv-db.office.example 1 100 500000;lab%1.office.example 1 20 30000;ws-007.office.example 2 14 12000;ws-008.office.example 1 5 4000'

rm -f "$page"
run "$data_request&format=csv"
check data.csv.status 0 "$status"
[ -e "$page" ] || fail data.csv.page "the page was not written"
csv=$(printf '%s\n' "$out" | tr -d '\r')
check data.csv.header 'report,period_from,period_to,adapter_name,source_address_mask,source_host_mask,dest_address_mask,dest_host_mask,service,protocol,table,rank,key,flows,packets,bytes,addresses,interval_from,interval_to' \
  "$(head -n 1 <<< "$csv")"
check data.csv.first 'poly_view,20261201000000,22220101000000,,,*.office.example,,,,tcp,VolumeBySourceHost,1,srv-db.office.example,1,100,500000,10.2.0.5,,' \
  "$(sed -n 2p <<< "$csv")"
csv_rows() { awk -F, -v t="$1" '$11 == t { print $13 " " $14 " " $15 " " $16 }' <<< "$csv" | paste -sd ';'; }
check data.csv.source "$data_rows" "$(csv_rows VolumeBySourceHost)"
for pair in "${containers[@]}"; do
  # The page's rows are the first rows of the data.
  all=$(csv_rows "${pair#*:}")
  check "data.csv.${pair%%:*}.page" "${page_rows[${pair%%:*}]}" "$(cut -d';' -f1-2 <<< "$all")"
done

run "$data_request&format=JSON"
check data.json.status 0 "$status"
json=$out
check data.json.valid 0 "$(jq empty <<< "$json" > /dev/null 2>&1; echo $?)"
check data.json.request 'poly_view|20261201000000|22220101000000||*.office.example|tcp' \
  "$(jq -r '[.report, .request.period_from, .request.period_to, .request.adapter_name, .request.source_host_mask, .request.protocol] | join("|")' <<< "$json")"
json_rows() { jq -r --arg t "$1" '.tables[] | select(.name == $t) | .rows[] | "\(.key) \(.flows) \(.packets) \(.bytes)"' <<< "$json" | paste -sd ';'; }
check data.json.source "$data_rows" "$(json_rows VolumeBySourceHost)"
for pair in "${containers[@]}"; do
  check "data.json.${pair%%:*}.csv" "$(csv_rows "${pair#*:}")" "$(json_rows "${pair#*:}")"
done
check data.json.source.summary '4 5 139 546000 flows,packets,bytes,addresses' \
  "$(jq -r '.tables[0] | "\(.row_count) \(.total.flows) \(.total.packets) \(.total.bytes) \(.columns[1:] | join(","))"' <<< "$json")"
# Addresses beside names: a name stands for the addresses its flows came from.
check data.json.addresses 'srv-db.office.example=10.2.0.5;lab%1.office.example=10.1.0.66;ws-007.office.example=10.1.0.7;ws-008.office.example=10.1.0.8' \
  "$(jq -r '.tables[0].rows[] | "\(.key)=\(.addresses | join(" "))"' <<< "$json" | paste -sd ';')"
# Traffic over time: split by the busiest sources (the request names a protocol), per day (the
# stored days are more than two); it adds up to the tables' total, in JSON and in CSV alike.
check data.json.series 'source host day 546000 546000' \
  "$(jq -r '"\(.series.split) \(.series.step) \(.series.total.bytes) \([.series.rows[].bytes] | add)"' <<< "$json")"
check data.csv.series '546000' \
  "$(awk -F, '$11 == "TrafficOverTime" { sum += $16 } END { print sum }' <<< "$csv")"
check data.csv.series.first 'TrafficOverTime,3,ws-007.office.example,1,10,10000,,20261201000000,20261202000000' \
  "$(grep -m1 ',TrafficOverTime,' <<< "$csv" | cut -d, -f11-)"
sed -i 's/^topcount = 2/topcount = 10/' "$root/config/reports.ini"

run "$(request)&format=xml"
check data.bad.format.status 1 "$status"
check data.bad.format.message 'tabulon: The format of the answer must be html, json or csv.' "$err"

# Host names come from outside (DNS, hosts files, CSV): as CSV cells they never start a
# spreadsheet formula, and bytes that are not UTF-8 leave the JSON decodable. They go into a
# day of their own, so the totals above stay as they are.
{
  echo '20270101100000,,eth0,10.5.0.1,"=HYPERLINK(""http://x"",""y"")",10.5.0.2,+cmd|x,tcp,443,,1,100'
  echo '20270101100000,,eth0,10.5.0.3,-2+3+cmd,10.5.0.4,@SUM(1),tcp,443,,1,90'
  printf '20270101100000,,eth0,10.5.0.5,h\xf6st.example,10.5.0.6,ok.example,tcp,443,,1,80\n'
} > "$work/formulas.csv"
if [ -n "$store" ]; then
  "$flowimport" "$store" "$work/formulas.csv" > /dev/null || fail formulas.import "import failed"
else
  "$flowimport" "$root/data/flows.db" "$work/formulas.csv" > /dev/null || fail formulas.import "import failed"
fi
formulas="$(request period_from=20270101000000 period_to=20270102000000)"
run "$formulas&format=csv"
csv_tail() { printf '%s\n' "$out" | tr -d '\r' | sed -n "s/^poly_view,20270101000000,20270102000000,,,,,,,,$1,//p" | paste -sd ' '; }
check formulas.csv.sources "1,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",1,1,100,10.5.0.1,, 2,'-2+3+cmd,1,1,90,10.5.0.3,, 3,h"$'\xEF\xBF\xBD'"st.example,1,1,80,10.5.0.5,," \
  "$(csv_tail VolumeBySourceHost)"
check formulas.csv.dests "1,'+cmd|x,1,1,100,10.5.0.2,, 2,'@SUM(1),1,1,90,10.5.0.4,, 3,ok.example,1,1,80,10.5.0.6,," \
  "$(csv_tail VolumeByDestinationHost)"
run "$formulas&format=json"
check formulas.json.valid 0 "$(jq empty <<< "$out" > /dev/null 2>&1; echo $?)"
check formulas.json.sources '=HYPERLINK("http://x","y") -2+3+cmd h'$'\xEF\xBF\xBD''st.example' \
  "$(jq -r '.tables[0].rows | map(.key) | join(" ")' <<< "$out")"

# Refused and failed requests: an error, a non-zero status and no page.
expect_error() {  # expect_error ID STATUS MESSAGE QUERY
  run "$4"
  check "$1.status" "$2" "$status"
  check "$1.message" "tabulon: $3" "$err"
  check "$1.stdout" '' "$out"
  [ -e "$page" ] && fail "$1.page" "a page is left in $page"
}
# Another report's request leaves the Poly-View page alone and writes no page of its own.
run "$(request)"
cp "$page" "$work/before.html"
run "report_name=host_view&period_from=20261201000000&period_to=22220101000000"
check other.report.status 1 "$status"
check other.report.message 'tabulon: No report named "host_view" is installed.' "$err"
check other.report.stdout '' "$out"
check other.report.output poly_view.html "$(ls "$root/output")"
cmp -s "$page" "$work/before.html" || fail other.report.page "the Poly-View page changed"
run 'period_from=20261201000000&period_to=22220101000000'
check no.report.status 1 "$status"
check no.report.message 'tabulon: The request names no report (report_name is missing).' "$err"
check no.report.stdout '' "$out"
run "$(request)"
expect_error no.period.to 1 'The request lacks a required value (period_to).' \
  'report_name=poly_view&period_from=20261201000000'
run "$(request)"
expect_error no.period 1 'The request lacks a required value (period_from and period_to).' \
  'report_name=poly_view'
# A value that cannot be a filter is the user's mistake: refused (status 1), not a failure.
refused() {  # refused ID KEY=VALUE... MESSAGE
  local id=$1 message=${@: -1}
  run "$(request)"
  expect_error "refused.$id" 1 "Bad request value: $message" "$(request "${@:2:$#-2}")"
}
refused protocol.name protocol=gre 'protocol: "gre" is not icmp, tcp, udp or a protocol number'
refused protocol.number protocol=300 'protocol: "300" is not icmp, tcp, udp or a protocol number'
refused from.month period_from=20261301000000 \
  'period_from: "20261301000000" is not a time stamp YYYYMMDDHHNNSS'
refused source.octet source_address_mask=256.*.*.* \
  'source_address_mask: "256.*.*.*" is not an address mask like 10.0.*.*'
refused reversed period_from=20261202000000 period_to=20261201000000 \
  'period_to: "20261201000000" is not after period_from "20261202000000"'
refused empty.period period_from=20261202000000 period_to=20261202000000 \
  'period_to: "20261202000000" is not after period_from "20261202000000"'

# As a CGI program: the page with a Content-Type header, or an error page.
cgi() {  # cgi QUERY: response in $response, status in $status
  response=$(GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=$1 \
    SCRIPT_FILENAME="$root/cgi-bin/Tabulon.exe" env -u FLOWTALLY_ROOT "$root/cgi-bin/Tabulon.exe" 2> /dev/null)
  status=$?
}
cd "$work"
cgi "$(request protocol=icmp)"
check cgi.status 0 "$status"
check cgi.headers $'Status: 200 OK\r\nContent-Type: text/html; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
check cgi.body "$(cat "$page")" "$(printf '%s\n' "$response" | sed '1,/^\r$/d')"
cgi "$(request protocol=icmp)&format=csv"
check cgi.csv.headers $'Status: 200 OK\r\nContent-Type: text/csv; charset=utf-8; header=present\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
check cgi.csv.row 'poly_view,20261201000000,22220101000000,,,,,,,icmp,VolumeByProtocol,1,icmp,1,1,84,,,' \
  "$(printf '%s\n' "$response" | tr -d '\r' | grep VolumeByProtocol)"
cgi "$(request protocol=icmp)&format=json"
check cgi.json.headers $'Status: 200 OK\r\nContent-Type: application/json; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
cgi 'report_name=traffic_view&period_from=20261201000000&period_to=22220101000000'
check cgi.other.status 1 "$status"
check cgi.other.headers $'Status: 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
check cgi.other.message '<p class="error">No report named &quot;traffic_view&quot; is installed.</p>' \
  "$(printf '%s\n' "$response" | grep 'class="error"')"
printf '%s' "$response" | grep -q '<table' && fail cgi.other.stale "the error response holds a table"
check cgi.other.offer '<p>Reports: <a href="?report_name=poly_view">poly_view</a></p>' \
  "$(printf '%s\n' "$response" | grep '^<p>Reports')"
cgi "$(request protocol=gre)"
check cgi.refused.status 1 "$status"
check cgi.refused.headers $'Status: 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"

# A template changed after signing stops the report.
cd "$here"
cp "$root/templates/poly_view.html" "$work/signed.html"
sed -i 's|<h2>Protocols</h2>|<h2>Protocol</h2>|' "$root/templates/poly_view.html"
run "$(request)"
template=$(printf '%s\\templates\\poly_view.html' "$root")
expect_error tampered 2 "The file $template does not match its signature." "$(request)"
# As a CGI program the failure goes to standard error (the web server's error log) whole, and
# the page names no path of the installation.
response=$(GATEWAY_INTERFACE=CGI/1.1 QUERY_STRING="$(request)" "$root/cgi-bin/Tabulon.exe" 2> "$work/stderr")
check tampered.cgi.status 2 "$?"
check tampered.cgi.log "tabulon: The file $template does not match its signature." "$(tail -n 1 "$work/stderr")"
check tampered.cgi.message '<p class="error">The file templates\poly_view.html does not match its signature.</p>' \
  "$(printf '%s\n' "$response" | grep 'class="error"')"
printf '%s' "$response" | grep -qF "$root" && fail tampered.cgi.path "the error page names the installation root"
check tampered.cgi.link '<p>Reports: <a href="?report_name=poly_view">poly_view</a></p>' \
  "$(printf '%s\n' "$response" | grep '^<p>Reports')"
cp "$work/signed.html" "$root/templates/poly_view.html"

# An installation without its store or its service configuration.
if [ -z "$store" ]; then
  mv "$root/data/flows.db" "$work/flows.db"
  run "$(request)"
  expect_error no.store 2 \
    "The flow store cannot be read: $root/data/flows.db: cannot open flow store: unable to open database file" \
    "$(request)"
  mv "$work/flows.db" "$root/data/flows.db"
fi
mv "$root/svc.conf" "$work/svc.conf"
expect_error no.svc.conf 2 "The service configuration $root/svc.conf is missing." "$(request)"
mv "$work/svc.conf" "$root/svc.conf"

# A request that fails while the services are loaded leaves no page of the request before:
# the page goes before anything can fail. Each case breaks one file and restores it.
svc=$root/svc.conf ini=$root/config/reports.ini
cp "$svc" "$work/svc.conf.good"
cp "$ini" "$work/reports.ini.good"
loading="A service of $root/svc.conf could not be initialised:"
stale() {  # stale ID MESSAGE BREAK: a good request, BREAK, the failing request, files restored
  run "$(request)"
  [ -e "$page" ] || fail "$1.before" "the good request wrote no page"
  eval "$3"
  expect_error "$1" 2 "$2" "$(request)"
  cp "$work/svc.conf.good" "$svc"
  cp "$work/reports.ini.good" "$ini"
}
stale stale.no.reports.ini "$loading Poly-View report: the report framework could not be initialised." \
  'rm "$ini"'
stale stale.no.topcount "$loading Report configuration: the key topcount is missing." \
  'sed -i "/^topcount/d" "$ini"'
stale stale.no.template.key "$loading Report configuration: the key template is missing." \
  'sed -i "/^template/d" "$ini"'
stale stale.no.container \
  "$loading Poly-View report: the data container service VolumeByServices is not loaded." \
  'sed -i "/VolumeByServices/d" "$svc"'
stale stale.bad.argument "$loading Poly-View report: the task module could not be initialised." \
  'sed -i "s|_make_PolyviewService() \"\"|_make_PolyviewService() \"config\"|" "$svc"'
stale stale.no.svc.conf "The service configuration $root/svc.conf is missing." 'rm "$svc"'

# A report name that is no plain name could point out of the output folder; it is refused.
run 'report_name=../templates/poly_view&period_from=20261201000000&period_to=22220101000000'
check path.report.status 1 "$status"
check path.report.message 'tabulon: No report named "../templates/poly_view" is installed.' "$err"
[ -e "$root/templates/poly_view.html" ] || fail path.report.template "the template was removed"

# A relative FLOWTALLY_ROOT is the same root after the runner has changed into it.
for relative in root root/ ./root/../root; do
  out=$(cd "$work" && FLOWTALLY_ROOT=$relative root/cgi-bin/Tabulon.exe "$(request)" 2> "$work/stderr")
  check "relative.$relative.status" 0 "$?"
  check "relative.$relative.page" "$page" "$out"
done

# Counts that no flow has are refused by the importer, naming the line; totals beyond the
# range of a count fail the request instead of showing a wrong number.
printf '%s\n' '20261201100000,,eth0,10.1.0.7,,10.1.0.8,,tcp,22,,1,9223372036854775807' > "$work/huge.csv"
check import.huge.message \
  "$work/huge.csv: flowimport: $work/huge.csv:1: bytes: \"9223372036854775807\" is more than one flow carries (at most 4503599627370496)" \
  "$("$flowimport" "$work/huge.db" "$work/huge.csv" 2>&1 | head -n 1)"
if [ -z "$store" ]; then
  cp "$root/data/flows.db" "$work/flows.db.good"
  # 2049 flows of the largest size add up to 2^63 + 2^52 bytes.
  awk 'BEGIN { for (i = 0; i < 2049; i++) print "20261201100000,,eth0,10.1.0.7,,10.1.0.8,,tcp,22,,1,4503599627370496" }' > "$work/many.csv"
  "$flowimport" "$root/data/flows.db" "$work/many.csv" > /dev/null
  run "$(request)"
  expect_error totals.beyond.count 2 \
    'The traffic cannot be counted exactly: the byte total of the selected flows is beyond 9223372036854775807' \
    "$(request)"
  cp "$work/flows.db.good" "$root/data/flows.db"
fi

# One request at a time per root. While another process holds the root's lock, a request
# waits up to FLOWTALLY_LOCK_TIMEOUT seconds and then gives up without touching the page.
lock=$root/output/.tabulon.lock
run "$(request)"
cp "$page" "$work/before.html"
exec 9> "$lock"
flock 9
out=$(FLOWTALLY_LOCK_TIMEOUT=0.2 "$root/cgi-bin/Tabulon.exe" "$(request protocol=udp)" 2> "$work/stderr")
check busy.status 3 "$?"
check busy.message "tabulon: The installation root $root stayed busy with other requests for 0.2 s (FLOWTALLY_LOCK_TIMEOUT); try again later." \
  "$(cat "$work/stderr")"
check busy.stdout '' "$out"
cmp -s "$page" "$work/before.html" || fail busy.page "the busy request changed the page"
response=$(GATEWAY_INTERFACE=CGI/1.1 QUERY_STRING="$(request)" FLOWTALLY_LOCK_TIMEOUT=0 \
  "$root/cgi-bin/Tabulon.exe" 2> /dev/null)
check busy.cgi.headers $'Status: 503 Service Unavailable\r\nContent-Type: text/html; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
# A waiting request runs as soon as the lock is free.
"$root/cgi-bin/Tabulon.exe" "$(request protocol=icmp)" > "$work/waited.out" 2>&1 &
waiter=$!
sleep 0.5
flock -u 9
exec 9>&-
wait "$waiter"
check waited.status 0 "$?"
check waited.protocols 'icmp 1 1 84' "$(rows protocols | paste -sd ';')"
out=$(FLOWTALLY_LOCK_TIMEOUT=soon "$root/cgi-bin/Tabulon.exe" "$(request)" 2> "$work/stderr")
check lock.timeout.setting.status 2 "$?"
check lock.timeout.setting.message \
  'tabulon: FLOWTALLY_LOCK_TIMEOUT="soon" is not a number of seconds from 0 to 86400.' \
  "$(cat "$work/stderr")"
mv "$root/output" "$work/output"
run "$(request)"
check no.output.status 2 "$status"
check no.output.message "tabulon: The request lock $lock cannot be opened: No such file or directory." "$err"
mv "$work/output" "$root/output"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all tabulon checks passed"
