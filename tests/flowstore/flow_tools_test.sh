#!/usr/bin/env bash
# flowgen and flowimport end to end: generated CSV imports whole, host names
# fill unnamed addresses, and a bad line anywhere leaves the store untouched.
set -uo pipefail
flowimport=$1
flowgen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check ID EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

query() { sqlite3 "$work/flows.sqlite" "$1"; }

# gen.csv: generated traffic round-trips through CSV into the store.
"$flowgen" --records 5000 --days 2 --start 20261207000000 --seed 7 --csv "$work/gen.csv" > /dev/null
check gen.csv.lines 5001 "$(wc -l < "$work/gen.csv")"
"$flowgen" --records 5000 --days 2 --start 20261207000000 --seed 7 "$work/direct.sqlite" > /dev/null
out=$("$flowimport" "$work/flows.sqlite" "$work/gen.csv")
check gen.import.output "$work/gen.csv: 5000 flows" "$out"
check gen.same.as.direct \
  "$(sqlite3 "$work/direct.sqlite" 'SELECT COUNT(*), SUM(bytes), SUM(packets), MIN(start_time), MAX(start_time) FROM flows')" \
  "$(query 'SELECT COUNT(*), SUM(bytes), SUM(packets), MIN(start_time), MAX(start_time) FROM flows')"

# gen.pcap: the same traffic as a capture imports with the same bytes and times (pings of one
# host to another within a minute are one flow, so the count may be lower).
"$flowgen" --records 5000 --days 2 --start 20261207000000 --seed 7 --pcap "$work/gen.pcap" > /dev/null
out=$("$flowimport" "$work/captured.sqlite" "$work/gen.pcap")
check gen.pcap.output 1 "$(grep -c "^$work/gen.pcap: [0-9]* packets, 0 skipped, [0-9]* flows$" <<< "$out")"
check gen.pcap.same.as.direct \
  "$(sqlite3 "$work/direct.sqlite" 'SELECT SUM(bytes), MIN(start_time), MAX(start_time) FROM flows')" \
  "$(sqlite3 "$work/captured.sqlite" 'SELECT SUM(bytes), MIN(start_time), MAX(start_time) FROM flows')"
# broken.pcap: a broken record deep in a capture (after flows were stored) leaves the store
# untouched.
python3 - "$work/gen.pcap" "$work/broken.pcap" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = 24
for _ in range(30000):
    at += 16 + struct.unpack_from('<I', data, at + 8)[0]
struct.pack_into('<I', data, at + 8, 0x7fffffff)
open(sys.argv[2], 'wb').write(data)
PY
before=$(sqlite3 "$work/captured.sqlite" 'SELECT COUNT(*) FROM flows')
err=$("$flowimport" "$work/captured.sqlite" "$work/broken.pcap" 2>&1 >/dev/null)
check broken.pcap.status 1 $?
check broken.pcap.message "flowimport: $work/broken.pcap: invalid packet capture length 2147483647, bigger than snaplen of 96
nothing was imported" "$err"
check broken.pcap.unchanged "$before" "$(sqlite3 "$work/captured.sqlite" 'SELECT COUNT(*) FROM flows')"
"$flowgen" --records 10 --csv --pcap "$work/both" > /dev/null 2>&1
check gen.pcap.usage 2 $?

# internet: the Internet link's capture imports with the generated packets and bytes, and its
# hosts file names the internal hosts; --days does not apply to it.
"$flowgen" --profile internet --records 3000 --start 20261207000000 --csv "$work/net.csv" > /dev/null
"$flowgen" --profile internet --records 3000 --start 20261207000000 --pcap "$work/net.pcap" \
  --hosts-file "$work/net.hosts" > /dev/null
"$flowimport" "$work/net-direct.sqlite" "$work/net.csv" > /dev/null
"$flowimport" --hosts "$work/net.hosts" "$work/net-captured.sqlite" "$work/net.pcap" > /dev/null
same='SELECT SUM(packets), SUM(bytes), COUNT(DISTINCT src_host), MIN(start_time), MAX(start_time) FROM flows'
check internet.pcap.same.as.direct "$(sqlite3 "$work/net-direct.sqlite" "$same")" \
  "$(sqlite3 "$work/net-captured.sqlite" "$same")"
check internet.hosts.line "10.0.0.10 srv-01.site.example" "$(grep -m1 '^10\.0\.0\.10 ' "$work/net.hosts")"
"$flowgen" --profile internet --days 2 "$work/x.sqlite" > /dev/null 2>&1
check internet.days.usage 2 $?
"$flowgen" --profile campus "$work/x.sqlite" > /dev/null 2>&1
check profile.unknown.usage 2 $?

# hosts: unnamed addresses take names from a hosts file; names in the data stay.
cat > "$work/hosts" <<'HOSTS'
# office
192.0.2.10   gateway.lan gw
192.0.2.20   other.lan
2001:db8::1  v6.lan
HOSTS
cat > "$work/named.csv" <<'CSV'
20261210120000,,eth0,192.0.2.10,,192.0.2.20,kept.lan,udp,53,,1,80
CSV
out=$("$flowimport" --hosts "$work/hosts" "$work/flows.sqlite" "$work/named.csv")
check hosts.output "$work/named.csv: 1 flows" "$out"
check hosts.names "gateway.lan|kept.lan|domain" \
  "$(query "SELECT src_host, dst_host, service FROM flows WHERE start_time = (SELECT MAX(start_time) FROM flows)")"

# atomic: a bad line in the second file keeps the first file out too.
before=$(query 'SELECT COUNT(*) FROM flows')
printf '20261211000000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60\n' > "$work/good.csv"
printf '20261211000000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60\n20261211000001,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,one,60\n' > "$work/bad.csv"
err=$("$flowimport" "$work/flows.sqlite" "$work/good.csv" "$work/bad.csv" 2>&1 >/dev/null)
check atomic.status 1 $?
check atomic.message "flowimport: $work/bad.csv:2: packets: \"one\" is not a count
nothing was imported" "$err"
check atomic.unchanged "$before" "$(query 'SELECT COUNT(*) FROM flows')"

# missing: an input that does not exist is named.
err=$("$flowimport" "$work/flows.sqlite" "$work/none.csv" 2>&1 >/dev/null)
check missing.status 1 $?
check missing.message "flowimport: $work/none.csv: cannot open: No such file or directory
nothing was imported" "$err"

# convert: a store alone converts a store of the first layout, which readers refuse.
sqlite3 "$work/old.sqlite" "CREATE TABLE flows (id INTEGER PRIMARY KEY, start_time INTEGER NOT NULL,
  end_time INTEGER NOT NULL, adapter TEXT NOT NULL, src_addr INTEGER NOT NULL, src_host TEXT NOT NULL,
  dst_addr INTEGER NOT NULL, dst_host TEXT NOT NULL, protocol INTEGER NOT NULL,
  dst_port INTEGER NOT NULL, service TEXT NOT NULL, packets INTEGER NOT NULL, bytes INTEGER NOT NULL);
  INSERT INTO flows VALUES (1, 0, 0, 'eth0', 167772161, 'a.lan', 167772162, '', 6, 80, 'http', 2, 120);"
"$flowimport" "$work/old.sqlite" > /dev/null 2>&1
check convert.status 0 $?
check convert.rows "eth0|a.lan|167772162|http|120" \
  "$(sqlite3 "$work/old.sqlite" 'SELECT adapter, src_host, dst_addr, service, bytes FROM flows')"

# unwritable: a store this user cannot write is refused before any input is read, with the
# reason; as root, the tools run as nobody here.
other=()
[ "$(id -u)" -eq 0 ] && other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
user=$("${other[@]}" id -un)
mkdir -p "$work/locked/new" "$work/shared"
chmod 755 "$work"
cp "$work/flows.sqlite" "$work/locked/flows.sqlite"
cp "$work/flows.sqlite" "$work/shared/flows.sqlite"
cp "$work/flows.sqlite" "$work/shared/readonly.sqlite"
: > "$work/shared/flows.sqlite-wal"
chmod 0777 "$work/shared"
chmod a+w "$work/shared/flows.sqlite"
chmod 0444 "$work/shared/readonly.sqlite" "$work/shared/flows.sqlite-wal"
chmod 0555 "$work/locked/new" "$work/locked"
unwritable=(
  # id | store | what cannot be written | reason
  "file|$work/shared/readonly.sqlite|$work/shared/readonly.sqlite|Permission denied"
  "folder|$work/locked/flows.sqlite|$work/locked|Permission denied"
  "new.in.locked.folder|$work/locked/new/flows.sqlite|$work/locked/new|Permission denied"
  "log.beside|$work/shared/flows.sqlite|$work/shared/flows.sqlite-wal|Permission denied"
  "missing.folder|$work/none/flows.sqlite|$work/none|No such file or directory"
)
for row in "${unwritable[@]}"; do
  IFS='|' read -r id store path reason <<< "$row"
  problem="cannot write the flow store $store: $path: $reason (running as $user)"
  out=$("${other[@]}" "$flowimport" "$store" "$work/good.csv" 2>&1)
  check "unwritable.$id.import.status" 1 $?
  check "unwritable.$id.import.message" "flowimport: $problem
nothing was imported" "$out"
  out=$("${other[@]}" "$flowgen" --records 10 "$store" 2>&1)
  check "unwritable.$id.gen.status" 1 $?
  check "unwritable.$id.gen.message" "flowgen: $problem" "$out"
done
check unwritable.unchanged "$(query 'SELECT COUNT(*) FROM flows')" \
  "$(sqlite3 "file:$work/locked/flows.sqlite?mode=ro" 'SELECT COUNT(*) FROM flows')"
chmod -R u+w "$work/locked"

# usage: no store is a usage error; both tools take an option's value after "=".
"$flowimport" --timeout=30 > /dev/null 2>&1
check usage.status 2 $?
out=$("$flowimport" --hosts="$work/hosts" --timeout=30 "$work/equals.sqlite" "$work/named.csv")
check equals.import "$work/named.csv: 1 flows" "$out"
"$flowgen" --records=10 --days=1 --start=20261201000000 "$work/equals.sqlite" > /dev/null
check equals.gen "11|1" "$(sqlite3 "$work/equals.sqlite" \
  "SELECT COUNT(*), SUM(src_host = 'gateway.lan') FROM flows")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
