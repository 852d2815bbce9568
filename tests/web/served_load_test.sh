#!/usr/bin/env bash
# The installation as an administrator runs it: installed with `cmake --install`, moved to
# another folder (runtime paths must lead neither into the build tree nor to the first
# prefix), filled with flows of known totals, and served by its own web configuration
# (bin/serve) on a free loopback port, as root would start it: lighttpd then runs as the
# owner of output/ (nobody here), never as root. Checks that only cgi-bin/Tabulon.exe answers (the
# store, the configurations, the template and the page file get 403 or 404), and that 200
# requests with different filters, sent in parallel batches of 8, each get their own page.
#
# usage: served_load_test.sh BUILD_DIR FLOWS_CSV
set -uo pipefail
build=${1:?usage: served_load_test.sh BUILD_DIR FLOWS_CSV}
csv=${2:?usage: served_load_test.sh BUILD_DIR FLOWS_CSV}
requests=200 batch=8
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null
    wait "$server_pid" 2> /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; failures=$((failures + 1)); }
check() {  # check ID EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1" "expected: $(printf '%q' "$2")" "actual:   $(printf '%q' "$3")"
}

cmake --install "$build" --prefix "$work/installed" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL install"; exit 1; }
mv "$work/installed" "$work/root"
root=$work/root

for file in cgi-bin/Tabulon.exe bin/flowimport lib/libQXPolyviewReport.so lib/libktbmain.so; do
  runpath=$(readelf -d "$root/$file" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  case $file in lib/*) expected='$ORIGIN' ;; *) expected='$ORIGIN/../lib' ;; esac
  check "runpath.$file" "$expected" "$runpath"
done
check settings.bind 'server.bind = "127.0.0.1"' "$(grep '^server.bind' "$root/web/settings.conf")"
check settings.port 'server.port = 8080' "$(grep '^server.port' "$root/web/settings.conf")"
check empty.store.mode 640 "$(stat -c %a "$root/data/flows.db")"
check empty.store 0 "$(sqlite3 "$root/data/flows.db" 'SELECT COUNT(*) FROM flows')"
"$root/bin/flowimport" "$root/data/flows.db" "$csv" > /dev/null || fail import "flowimport failed"
# The web server never runs as root: bin/serve started by root refuses a root whose output/
# is root's, and otherwise runs lighttpd as the owner of output/ with the group of the store.
web_user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  out=$("$root/bin/serve" 2>&1)
  check serve.refused.status 1 $?
  check serve.refused.message "serve: $root/output belongs to root, and the web server does not run as root.
serve: give output/ and log/ to the user it is to run as, and the store to its group:
serve: see \"Which user owns what\" in the README." "$out"
  web_user=nobody
  chmod 755 "$work"
  chown -R nobody:nogroup "$root/output" "$root/log"
  chgrp -R nogroup "$root/data"
  chmod 0750 "$root/data"
  chmod 0640 "$root"/data/flows.db*
fi
# The runner run by hand (by root here) leaves its request lock behind; the web server's user
# still takes it.
FLOWTALLY_ROOT=$root "$root/cgi-bin/Tabulon.exe" \
  "report_name=poly_view&period_from=20000101000000&period_to=22220101000000" > /dev/null ||
  fail runner.by.hand "Tabulon.exe failed"

listening() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
port=
for attempt in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  listening "$candidate" && continue
  sed -i "s/^server.port = .*/server.port = $candidate/" "$root/web/settings.conf"
  "$root/bin/serve" > "$work/serve.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    if listening "$candidate"; then port=$candidate; break; fi
    kill -0 "$server_pid" 2> /dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$server_pid" 2> /dev/null
  wait "$server_pid" 2> /dev/null
  server_pid=
done
if [ -z "$port" ]; then
  echo "FAIL serve: lighttpd did not start"
  cat "$work/serve.out"
  exit 1
fi
base=http://127.0.0.1:$port
check serve.user "$web_user" "$(ps -o user= -p "$server_pid" | tr -d ' ')"

# Nothing of the root but the runner is served.
curl -s -o /dev/null "$base/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20000101000000&period_to=22220101000000"
for path in /data/flows.db /svc.conf /config/reports.ini /config/lang/en.ini \
            /templates/poly_view.html /setup/poly_view.html /setup/install-template.cfg \
            /output/poly_view.html /output/.tabulon.lock /lib/libQXPolyviewReport.so \
            /web/lighttpd.conf /web/settings.conf /bin/serve /log/web-error.log / /cgi-bin/ \
            /cgi-bin/../svc.conf /cgi-bin/Tabulon.exe/../../svc.conf /cgi-bin/Tabulon.exe/x \
            /%2e%2e/svc.conf /cgi-bin/%2e%2e/data/flows.db; do
  code=$(curl -s --path-as-is --max-time 30 -o /dev/null -w '%{http_code}' "$base$path")
  case $code in 403 | 404) ;; *) fail "served$path" "status $code, expected 403 or 404" ;; esac
done

# Request i asks for its own period start (its minute of 1 Dec) and one of three protocols;
# its page must show exactly these and only rows of that protocol.
protocols=(tcp udp icmp)
field() { tr -d '\r' < "$1" | sed -n "s|.*<dd id=\"$2\">\(.*\)</dd>.*|\1|p"; }
protocol_rows() {
  # Data rows only: the coverage and no-traffic lines under a table are rows of their own.
  tr -d '\r' < "$1" | sed -n '/<table id="protocols">/,/<\/table>/p' | grep '^<tr class' |
    grep -v '^<tr class="\(coverage\|empty\)"' |
    sed -e 's|</td>.*||' -e 's|<[^>]*>||g' | sort -u | paste -sd ' '
}
started=$SECONDS
for ((first = 0; first < requests; first += batch)); do
  pids=()
  for ((i = first; i < first + batch && i < requests; i++)); do
    minute=$(printf '%02d%02d' $((i / 60)) $((i % 60)))
    query="report_name=poly_view&period_from=20261201${minute}00&period_to=22220101000000"
    query+="&protocol=${protocols[i % 3]}&adapter_name=&service=&source_host_mask="
    query+="&source_address_mask=&dest_host_mask=&dest_address_mask="
    curl -s --max-time 120 -o "$work/page.$i" -w '%{http_code}' "$base/cgi-bin/Tabulon.exe?$query" \
      > "$work/status.$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  if [ $((SECONDS - started)) -gt 540 ]; then
    fail load.time "stopped after $((first + batch)) requests: over 540 s"
    break
  fi
done
answered=0
for ((i = 0; i < requests; i++)); do
  [ -f "$work/status.$i" ] || continue
  answered=$((answered + 1))
  minute=$(printf '%02d:%02d' $((i / 60)) $((i % 60)))
  check "load.$i.status" 200 "$(cat "$work/status.$i")"
  check "load.$i.period" "2026-12-01 $minute:00" "$(field "$work/page.$i" period-from)"
  check "load.$i.protocol" "${protocols[i % 3]}" "$(field "$work/page.$i" protocol)"
  rows=$(protocol_rows "$work/page.$i")
  [ -z "$rows" ] || check "load.$i.rows" "${protocols[i % 3]}" "$rows"
done
check load.answered "$requests" "$answered"
check load.access.log "$requests" "$(grep -c 'GET /cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20261201[0-9]*00&' "$root/log/web-access.log")"

# A failed request: its message reaches the web server's error log whole, and its page names
# no path of the installation.
mv "$root/svc.conf" "$work/svc.conf"
code=$(curl -s --max-time 60 -o "$work/failed.html" -w '%{http_code}' \
  "$base/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20261201000000&period_to=22220101000000")
mv "$work/svc.conf" "$root/svc.conf"
check failed.status 500 "$code"
check failed.log "tabulon: The service configuration $root/svc.conf is missing." \
  "$(grep '^tabulon: ' "$root/log/web-error.log" | tail -n 1)"
check failed.page '<p class="error">The service configuration svc.conf is missing.</p>' \
  "$(grep 'class="error"' "$work/failed.html")"
grep -qF "$root" "$work/failed.html" && fail failed.page.path "the error page names the installation root"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "served installation passed: $requests requests in batches of $batch, nothing else served"
