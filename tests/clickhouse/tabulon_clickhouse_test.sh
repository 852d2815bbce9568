#!/usr/bin/env bash
# The report end to end on ClickHouse, on the servers run_store_test.sh started: the whole
# tabulon test on one server and on two shards through a Distributed table; the pages of a
# set of requests the same, byte for byte, on SQLite, one server and two shards; a server that
# stops answering gives every waiting request the store's error page within its timeout; and
# a stopped shard or server gives the store's error page and leaves no page behind.
#
# usage: tabulon_clickhouse_test.sh INSTALL_ROOT FLOWIMPORT (CLICKHOUSE_A/B in the environment)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_root=${1:?usage: tabulon_clickhouse_test.sh INSTALL_ROOT FLOWIMPORT}
flowimport=${2:?usage: tabulon_clickhouse_test.sh INSTALL_ROOT FLOWIMPORT}
flows=$here/../tabulon/flows.csv
: "${CLICKHOUSE_A:?}" "${CLICKHOUSE_B:?}" "${CLICKHOUSE_DIR_A:?}" "${CLICKHOUSE_DIR_B:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; failures=$((failures + 1)); }
check() {  # check ID EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1" "expected: $(printf '%q' "$2")" "actual:   $(printf '%q' "$3")"
}

single=clickhouse://$CLICKHOUSE_A/report_single
sharded="clickhouse://$CLICKHOUSE_A/report_sharded?cluster=shards"
bash "$here/../tabulon/tabulon_test.sh" "$install_root" "$flowimport" "$single" ||
  fail single "the tabulon test failed on one server"
# The shard that is not the entry server gets its table by being opened once for writing.
head -n 1 "$flows" | "$flowimport" "clickhouse://$CLICKHOUSE_B/report_sharded" - > /dev/null ||
  fail shard.table "no table on shard B"
bash "$here/../tabulon/tabulon_test.sh" "$install_root" "$flowimport" "$sharded" ||
  fail sharded "the tabulon test failed on two shards"

# make_root NAME STORE: an installation root whose services read STORE (the flows imported).
make_root() {
  cp -a "$install_root" "$work/$1"
  rm -f "$work/$1"/data/* "$work/$1"/output/*
  if [ "$2" = sqlite ]; then
    "$flowimport" "$work/$1/data/flows.db" "$flows" > /dev/null
  else
    sed -i "s|\"--store=data\\\\flows.db\"|\"--store=$2\"|" "$work/$1/svc.conf"
  fi
}
# The pages are compared on stores that hold the flows of flows.csv and nothing else (the
# tabulon test added flows of its own to the stores above).
single=clickhouse://$CLICKHOUSE_A/pages_single
sharded="clickhouse://$CLICKHOUSE_A/pages_sharded?cluster=shards"
head -n 1 "$flows" | "$flowimport" "clickhouse://$CLICKHOUSE_B/pages_sharded" - > /dev/null ||
  fail pages.shard.table "no table on shard B"
for store in "$single" "$sharded"; do
  "$flowimport" "$store" "$flows" > /dev/null || fail pages.import "import into $store failed"
done
make_root sqlite sqlite
make_root single "$single"
make_root sharded "$sharded"
make_root impatient "$single?timeout=1"

query() { printf 'report_name=poly_view&period_from=%s&period_to=22220101000000%s' "$1" "$2"; }
requests=(
  "$(query 20261201000000 '')"
  "$(query 20261201100000 '&protocol=tcp&source_host_mask=WS-*')"
  "$(query 20261201000000 '&service=HTTPS&dest_host_mask=*.example.*')"
  "$(query 20261201000000 '&adapter_name=%27%20OR%201%3D1%20--')"
  "$(query 20261201000000 '&source_address_mask=10.1.*.*&format=csv')"
)
for i in "${!requests[@]}"; do
  for store in sqlite single sharded; do
    "$work/$store/cgi-bin/Tabulon.exe" "${requests[$i]}" > "$work/$store.$i.out" 2> "$work/$store.$i.err" ||
      fail "request.$i.$store" "$(tail -n 1 "$work/$store.$i.err")"
  done
  for store in single sharded; do
    check "same.stdout.$i.$store" "$(sed "s|$work/sqlite/|ROOT/|g" "$work/sqlite.$i.out")" \
      "$(sed "s|$work/$store/|ROOT/|g" "$work/$store.$i.out")"
    # Pages differ only in the time they were generated and the quick periods counted from it.
    for page in "$work/sqlite/output"/*; do
      cmp -s <(grep -v 'id="generated"\|class="quick"' "$page") \
        <(grep -v 'id="generated"\|class="quick"' "$work/$store/output/$(basename "$page")") ||
        fail "same.page.$i.$store" "$(basename "$page") differs from the SQLite store's"
    done
  done
done

# A host mask that is not UTF-8 is refused in the same words on every store.
for store in sqlite single sharded; do
  "$work/$store/cgi-bin/Tabulon.exe" "$(query 20261201000000 '&source_host_mask=%FF%FE*')" \
    > /dev/null 2> "$work/$store.mask.err"
  check "mask.status.$store" 1 "$?"
  check "mask.message.$store" \
    'tabulon: Bad request value: source_host_mask: "\xFF\xFE*" is not UTF-8 text' \
    "$(tail -n 1 "$work/$store.mask.err")"
done

# cgi ROOT REQUEST: the runner as the web server runs it; the answer on standard output.
cgi() {
  GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=$2 \
    SCRIPT_FILENAME="$1/cgi-bin/Tabulon.exe" env -u FLOWTALLY_ROOT "$1/cgi-bin/Tabulon.exe" 2> /dev/null
}

# A server that stops answering (SIGSTOP: it still accepts connections): two requests at once
# each end within the store's timeout with the store's error page; the second waits for the
# first's lock, not in vain (503). Once the server goes on, so do the reports.
kill -STOP "$(cat "$CLICKHOUSE_DIR_A/pid")"
for n in 1 2; do
  (cgi "$work/impatient" "${requests[0]}" > "$work/stalled.$n"; echo "$?" > "$work/stalled.$n.status") &
done
wait
kill -CONT "$(cat "$CLICKHOUSE_DIR_A/pid")"
for n in 1 2; do
  check "stalled.$n.status" 2 "$(cat "$work/stalled.$n.status")"
  check "stalled.$n.header" $'Status: 500 Internal Server Error\r' "$(head -n 1 "$work/stalled.$n")"
  grep -qF "<p class=\"error\">The flow store cannot be read: ClickHouse at $single did not answer within 1 s (request)" "$work/stalled.$n" ||
    fail "stalled.$n.message" "$(grep 'class="error"' "$work/stalled.$n")"
done
check stalled.no.page '' "$(ls "$work/impatient/output")"
cgi "$work/impatient" "${requests[0]}" > /dev/null
check stalled.then.answers 0 "$?"

# down ID ROOT SERVER_DIR MESSAGE_START: a good request, then, with the server in SERVER_DIR
# stopped, the same request: the CGI answer is the error page with the store's message, and
# no page is left.
down() {
  local root=$work/$2 response
  "$root/cgi-bin/Tabulon.exe" "${requests[0]}" > /dev/null 2>&1 || fail "$1.before" "the good request failed"
  [ -n "$(ls "$root/output")" ] || fail "$1.before" "the good request wrote no page"
  "$here/clickhouse_server.sh" stop "$3"
  response=$(cgi "$root" "${requests[0]}")
  check "$1.status" 2 "$?"
  check "$1.header" $'Status: 500 Internal Server Error\r' "$(printf '%s\n' "$response" | head -n 1)"
  printf '%s' "$response" | grep -qF "<p class=\"error\">The flow store cannot be read: $4" ||
    fail "$1.message" "$(printf '%s' "$response" | grep 'class="error"')"
  printf '%s' "$response" | grep -q '<table' && fail "$1.stale" "the error page holds a table"
  check "$1.no.page" '' "$(ls "$root/output")"
}
down shard.down sharded "$CLICKHOUSE_DIR_B" "ClickHouse at $sharded refused the request: Code: 279"
down server.down single "$CLICKHOUSE_DIR_A" "ClickHouse at $single cannot be reached (request): "

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all ClickHouse report checks passed"
