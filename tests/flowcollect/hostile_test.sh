#!/usr/bin/env bash
# flowcollect against what a hostile or broken network sends (hostile_datagrams.h), over
# loopback: after each case the collector is still up; at the end it stops with status 0, the
# store holds no flow one flow cannot be, every next ordinary flow of a new exporter is in it,
# an exporter's made-up interfaces have not become adapters without end, and a report over all
# of it has exact totals. The store's clock is a zone with summer time.
#
# usage: hostile_test.sh INSTALL_ROOT FLOWCOLLECT EXPORT_SENDER
set -uo pipefail
install_root=${1:?usage: hostile_test.sh INSTALL_ROOT FLOWCOLLECT EXPORT_SENDER}
flowcollect=${2:?}
sender=${3:?}
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check ID EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}
export TZ=Europe/Berlin

TZ=Europe/Berlin "$flowcollect" --listen 127.0.0.1:0 "$work/flows.db" 2> "$work/collector.log" &
pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/collector.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/collector.log"; echo "FAIL collector.start"; exit 1; }

cases=$("$sender" hostile "$port") || check sender.status 0 $?
sleep 3  # the pairing wait (2 s) is over for every flow
kill -0 "$pid" 2>/dev/null; check collector.alive 0 $?
kill -TERM "$pid"
wait "$pid"
check collector.exit 0 $?
pid=

query() { sqlite3 "$work/flows.db" "$1"; }
check next.flows "$cases" "$(query "SELECT COUNT(*) FROM flows WHERE dst_port BETWEEN 40100 AND $((40100 + cases - 1)) AND adapter LIKE '127.0.1.%/3'")"
check next.distinct "$cases" "$(query "SELECT COUNT(DISTINCT dst_port) FROM flows WHERE dst_port BETWEEN 40100 AND $((40100 + cases - 1))")"
check counts.possible 0 "$(query "SELECT COUNT(*) FROM flows WHERE bytes > 4503599627370496 OR packets > 70368744177664 OR bytes < 0 OR packets < 0")"
now=$(date +%s)
check times.possible 0 "$(query "SELECT COUNT(*) FROM flows WHERE end_time > $((now + 2 * 86400)) OR start_time < $((now - 367 * 86400)) OR end_time < start_time")"
# The interface flood came from one exporter: its adapters stop at 1024 and one for the rest.
check adapters.bounded 1025 "$(query "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM adapters GROUP BY substr(name, 1, instr(name, '/') - 1))")"
check adapters.other 1 "$(query "SELECT COUNT(*) FROM adapters WHERE name LIKE '127.0.0.%/other'")"
check collector.counted 1 "$(tail -n 1 "$work/collector.log" | grep -c ' 0 queue full, 0 not stored;')"

root=$work/root
cp -a "$install_root" "$root"
cp "$work/flows.db" "$root/data/flows.db"
query="report_name=poly_view&period_from=20200101000000&period_to=22220101000000&format=csv"
FLOWTALLY_ROOT=$root "$root/cgi-bin/Tabulon.exe" "$query" > "$work/report.csv" 2> "$work/report.err"
check report.status 0 $?
check report.next.flows "$cases" "$(tr -d '\r' < "$work/report.csv" | awk -F, '$11 == "VolumeByServices" && $13 >= 40100 && $13 < 40100 + n { s += $14 } END { print s + 0 }' n="$cases")"

if [ "$failures" -ne 0 ]; then
  tail -n 20 "$work/collector.log"
  cat "$work/report.err" 2>/dev/null
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
