#!/usr/bin/env bash
# tabulon end to end: a copy of the build's installation root gets a flow store imported
# from flows.csv (hand-counted totals); requests that use every filter must give the four
# tables' rows and numbers and the header values; hostile filter values must show escaped
# and leave the data alone; a request for another report or a failing report must give an
# error and no page.
#
# usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_root=${1:?usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT}
flowimport=${2:?usage: tabulon_test.sh INSTALL_ROOT FLOWIMPORT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cp -a "$install_root" "$root"
rm -f "$root"/data/* "$root"/output/*
"$flowimport" "$root/data/flows.db" "$here/flows.csv" > /dev/null || { echo "FAIL import"; exit 1; }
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

# The rows of table ID as "key flows packets bytes", one a line.
rows() {
  tr -d '\r' < "$page" | sed -n "/<table id=\"$1\">/,/<\/table>/p" | grep '^<tr class' |
    sed -e 's|</td><td[^>]*>| |g' -e 's|<[^>]*>||g'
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
}

all_source='srv-db.office.example 1 100 500000;lab%1.office.example 1 20 30000;ws-007.office.example 3 16 12200;ws-008.office.example 2 6 4084;10.2.0.6 1 3 900'
all_dest='backup.office.example 1 100 500000;www.example.com 4 39 46000;ws-007.office.example 1 3 900;dns.office.example 2 3 284'
all_protocols='tcp 5 139 546000;udp 2 5 1100;icmp 1 1 84'
all_services='ssh 1 100 500000;https 3 34 42000;http 1 5 4000;syslog 1 3 900;domain 1 2 200;echo 1 1 84'

expect_tables all "$(request)" "$all_source" "$all_dest" "$all_protocols" "$all_services"
check all.from '2026-12-01 00:00:00' "$(field period-from)"
check all.to '2222-01-01 00:00:00' "$(field period-to)"
for f in adapter source destination protocol service; do check "all.$f" '*' "$(field $f)"; done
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
run "$(request)"
expect_error bad.protocol 2 'Bad request value: protocol: "gre" is not icmp, tcp, udp or a protocol number' \
  "$(request protocol=gre)"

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
cgi 'report_name=traffic_view&period_from=20261201000000&period_to=22220101000000'
check cgi.other.status 1 "$status"
check cgi.other.headers $'Status: 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r' \
  "$(printf '%s\n' "$response" | head -n 2)"
check cgi.other.message '<p class="error">No report named &quot;traffic_view&quot; is installed.</p>' \
  "$(printf '%s\n' "$response" | grep 'class="error"')"
printf '%s' "$response" | grep -q '<table' && fail cgi.other.stale "the error response holds a table"

# A template changed after signing stops the report.
cd "$here"
cp "$root/templates/poly_view.html" "$work/signed.html"
sed -i 's|<h2>Protocols</h2>|<h2>Protocol</h2>|' "$root/templates/poly_view.html"
run "$(request)"
template=$(printf '%s\\templates\\poly_view.html' "$root")
expect_error tampered 2 "The file $template does not match its signature." "$(request)"
cp "$work/signed.html" "$root/templates/poly_view.html"

# An installation without its store or its service configuration.
mv "$root/data/flows.db" "$work/flows.db"
run "$(request)"
expect_error no.store 2 \
  "The flow store cannot be read: $root/data/flows.db: cannot open flow store: unable to open database file" \
  "$(request)"
mv "$work/flows.db" "$root/data/flows.db"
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
cp "$root/data/flows.db" "$work/flows.db.good"
sqlite3 "$root/data/flows.db" "UPDATE flows SET bytes = 4611686018427387904 WHERE protocol = 6"
run "$(request)"
expect_error totals.beyond.count 2 \
  'The traffic cannot be counted exactly: the byte total of the selected flows is beyond 9223372036854775807' \
  "$(request)"
cp "$work/flows.db.good" "$root/data/flows.db"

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
