#!/usr/bin/env bash
# flowcollect end to end with exporters and a collector that nobody here wrote:
# Debian's softflowd reads a small capture and exports it as NetFlow v5, v9 and
# IPFIX to flowcollect on loopback; the report's four tables over the collected
# flows must equal those over the same capture loaded by flowimport. nfcapd
# receives the same export, and nfdump's per-protocol and per-address totals
# must agree with the report. Bad datagrams are counted and logged while the
# collector keeps collecting.
#
# usage: collect_test.sh INSTALL_ROOT FLOWCOLLECT FLOWIMPORT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_root=${1:?usage: collect_test.sh INSTALL_ROOT FLOWCOLLECT FLOWIMPORT}
flowcollect=${2:?}
flowimport=${3:?}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; failures=$((failures + 1)); }
check() {  # check ID EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1" "expected: $(printf '%q' "$2")" "actual:   $(printf '%q' "$3")"
}
for tool in softflowd softflowctl nfcapd nfdump; do
  command -v "$tool" > /dev/null || { echo "FAIL $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
root=$work/root
cp -a "$install_root" "$root"
rm -f "$root"/data/* "$root"/output/*

# The report's four tables over STORE, every row with exact numbers (the runner's CSV answer),
# as "table: key flows packets bytes" lines.
tables() {
  cp "$1" "$root/data/flows.db"
  rm -f "$root/data/flows.db-wal" "$root/data/flows.db-shm"
  local query="report_name=poly_view&period_from=20200101000000&period_to=22220101000000"
  query+="&adapter_name=&source_address_mask=&source_host_mask=&dest_address_mask="
  query+="&dest_host_mask=&service=&protocol=&format=csv"
  "$root/cgi-bin/Tabulon.exe" "$query" > "$work/tables.csv" 2> "$work/tabulon.err" ||
    { echo "tabulon failed: $(tail -n 1 "$work/tabulon.err")"; return; }
  tr -d '\r' < "$work/tables.csv" |
    awk -F, 'BEGIN { name["VolumeBySourceHost"] = "source-hosts"
                     name["VolumeByDestinationHost"] = "destination-hosts"
                     name["VolumeByProtocol"] = "protocols"; name["VolumeByServices"] = "services" }
             NR > 1 { print name[$11] ": " $13, $14, $15, $16 }'
}

# Starts flowcollect on a free port with STORE and more options; sets collector_pid and port.
start_collector() {
  local store=$1 log=$2
  shift 2
  "$flowcollect" --listen 127.0.0.1:0 --utc --adapter 127.0.0.1=eth0 "$@" "$store" 2> "$log" &
  collector_pid=$!
  pids+=("$collector_pid")
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  fail "collector.start" "$(cat "$log")"
  return 1
}

# Stops the collector with SIGTERM; its status in stop_status.
stop_collector() {
  kill -TERM "$collector_pid"
  local _
  for _ in $(seq 100); do kill -0 "$collector_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$collector_pid"
  stop_status=$?
}

# softflowd reads CAPTURE and exports to PORT with VERSION, then ends by itself.
# It reads an offline capture when its control socket wakes it, so it is poked.
export_capture() {
  local capture=$1 port=$2 version=$3 extra=()
  [ "$version" = 10 ] && extra=(-A milli)  # absolute times, as most IPFIX exporters send
  softflowd -d -r "$capture" -n "127.0.0.1:$port" -v "$version" "${extra[@]}" \
    -p "$work/softflowd.pid" -c "$work/softflowd.ctl" > "$work/softflowd.log" 2>&1 &
  local pid=$! _
  pids+=("$pid")
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    softflowctl -c "$work/softflowd.ctl" statistics > /dev/null 2>&1
    sleep 0.2
  done
  kill "$pid" 2>/dev/null
  wait "$pid"
}

# Bad datagrams, one per line as hex: truncated headers, wrong versions, data
# before its template, lengths past the datagram, zero-length fields, huge counts.
bad_datagrams=(
  "0005"
  "000700010000000000000000"
  "0005ffff00000000000000000000000000000000000000000000"
  "000a001c6b1f270000000001000000010100000c0a0000010a000002"
  "000a00606b1f27000000000100000001000200ff"
  "000a00206b1f2700000000010000000100020010010000020008000400010000"
  "00090001000000006b1f2700000000010000000001000050"
)

# The traffic: office conversations of a few minutes ago (exporters and the collector's time
# window see them as live), and the same a week ago for the retention.
# They begin 20 s into a minute: NetFlow v9 gives its export time in whole seconds, so a flow
# may come a fraction of a second earlier than in the capture, which on a minute's first second
# would move it to the minute before in the chart of traffic over time.
now=$(date +%s)
recent=$(( (now - 300) / 60 * 60 + 20 ))
python3 "$here/make_capture.py" "$work/office-dual.pcap" --ipv6 --base "$recent"
python3 "$here/make_capture.py" "$work/office-ipv4.pcap" --base "$recent"
python3 "$here/make_capture.py" "$work/office-old.pcap" --ipv6 --base $((now - 8 * 86400))

# Names for both families; the IPFIX run names hosts from it, as flowimport does.
cat > "$work/hosts" <<'HOSTS'
10.1.0.7      ws-007.office.example
2001:db8::7   ws6-007.office.example
HOSTS

for version in 5 9 10; do
  capture=$work/office-dual.pcap
  [ "$version" = 5 ] && capture=$work/office-ipv4.pcap  # v5 carries no IPv6
  naming=()
  [ "$version" = 10 ] && naming=(--hosts "$work/hosts")
  rm -f "$work/imported.db"
  "$flowimport" --utc "${naming[@]}" "$work/imported.db" "$capture" > /dev/null || fail "v$version.import"
  start_collector "$work/v$version.db" "$work/collector.log" "${naming[@]}" || continue
  if [ "$version" = 9 ]; then
    for hex in "${bad_datagrams[@]}"; do
      # One write, one datagram: printf would write in pieces.
      printf '%b' "$(sed 's/../\\x&/g' <<< "$hex")" > "$work/datagram"
      cat "$work/datagram" > "/dev/udp/127.0.0.1/$port"
    done
  fi
  export_capture "$capture" "$port" "$version"
  sleep 0.5  # the datagrams are on loopback; let the collector read them before it stops
  kill -USR1 "$collector_pid"
  sleep 0.3
  stop_collector
  check "v$version.exit" 0 "$stop_status"
  check "v$version.tables" "$(tables "$work/imported.db")" "$(tables "$work/v$version.db")"
  counts=$(grep -c ' flows stored; dropped: ' "$work/collector.log")
  check "v$version.counts.reported" 2 "$counts"
  # softflowd numbers its datagrams as the protocols say: nothing is missing.
  check "v$version.sequence" 1 \
    "$(tail -n 1 "$work/collector.log" | grep -c "; missing by sequence: 0 records, 0 datagrams; 0 failed store writes, 0 flows journaled; 0 old flows deleted$")"
  if [ "$version" = 9 ]; then
    check "v9.bad.counted" 1 \
      "$(tail -n 1 "$work/collector.log" | grep -c "dropped: 6 bad datagram, 0 unlisted exporter, 0 socket buffer full, 1 unknown template, 0 bad count, 0 bad time, 0 queue full, 0 not stored;")"
    check "v9.bad.logged" 6 "$(grep -c '^flowcollect: bad datagram from 127.0.0.1:[0-9]*: ' "$work/collector.log")"
    check "v9.bad.unknown.logged" 1 "$(grep -c '^flowcollect: data from 127.0.0.1:[0-9]* before its template: 1 set(s) dropped$' "$work/collector.log")"
  fi
done

# Host names from the hosts file, IPv4 and IPv6, in the IPFIX run.
check "v10.hosts" "source-hosts: ws-007.office.example 3 24 4896
source-hosts: ws6-007.office.example 1 8 1880" \
  "$(tables "$work/v10.db" | grep -E '^source-hosts: ws6?-007')"

# Retention: with --keep-days 1 the week-old flows go, today's stay.
"$flowimport" --utc "$work/keep.db" "$work/office-old.pcap" > /dev/null || fail "keep.import.old"
printf '%s,,eth0,10.9.0.1,,10.9.0.2,,udp,53,,1,80\n' "$(date -u +%Y%m%d%H%M%S)" > "$work/today.csv"
"$flowimport" "$work/keep.db" "$work/today.csv" > /dev/null || fail "keep.import"
start_collector "$work/keep.db" "$work/keep.log" --keep-days 1 && {
  for _ in $(seq 50); do
    [ "$(sqlite3 "$work/keep.db" 'SELECT COUNT(*) FROM flows')" = 1 ] && break
    sleep 0.1
  done
  stop_collector
  check "keep.flows" "168361985|53" "$(sqlite3 "$work/keep.db" "SELECT src_addr, dst_port FROM flows")"
  check "keep.counted" 1 "$(tail -n 1 "$work/keep.log" | grep -c '; 10 old flows deleted$')"
}

# nfcapd receives the same v9 export; nfdump's totals per protocol, and per
# address (as source or destination), must be the report's.
mkdir -p "$work/nfcapd"
nfport=$(( (RANDOM % 20000) + 30000 ))
nfcapd -b 127.0.0.1 -p "$nfport" -w "$work/nfcapd" -P "$work/nfcapd.pid" -t 3600 > "$work/nfcapd.log" 2>&1 &
nfpid=$!
pids+=("$nfpid")
sleep 1
export_capture "$work/office-dual.pcap" "$nfport" 9
sleep 0.5
kill -TERM "$nfpid"; wait "$nfpid"
# "-s proto/bytes -o csv": a header line, then ts,te,td,pr,val,fl,flP,pkt,pktP,byt,...
nfdump_totals() {  # STAT: "key packets bytes" lines, sorted
  nfdump -R "$work/nfcapd" -q -n 0 -s "$1/bytes" -o csv 2> /dev/null |
    awk -F, 'NR > 1 && $5 != "" && $8 ~ /^[0-9]+$/ { print $5, $8, $10 }' | sort
}
report=$(tables "$work/v9.db")
check "nfdump.protocols" \
  "$(nfdump_totals proto)" \
  "$(grep '^protocols: ' <<< "$report" |
     awk 'BEGIN { n["icmp"] = 1; n["tcp"] = 6; n["udp"] = 17 }
          { print ($2 in n ? n[$2] : $2), $4, $5 }' | sort)"
check "nfdump.addresses" \
  "$(nfdump_totals ip)" \
  "$(grep -E '^(source|destination)-hosts: ' <<< "$report" |
     awk '{ p[$2] += $4; b[$2] += $5 } END { for (k in p) print k, p[k], b[k] }' | sort)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
