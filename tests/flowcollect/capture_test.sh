#!/usr/bin/env bash
# flowcapture on the loopback interface: known UDP datagrams and TCP bytes
# between 127.0.0.x addresses must come out as flows that carry exactly them.
# Capturing needs root (or CAP_NET_RAW); without it the test is skipped.
#
# usage: capture_test.sh FLOWCAPTURE LOOPBACK_TRAFFIC
set -uo pipefail
flowcapture=${1:?usage: capture_test.sh FLOWCAPTURE LOOPBACK_TRAFFIC}
traffic=${2:?}
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" -ne 0 ]; then
  echo "capturing needs root: skipped"
  exit 77
fi
failures=0
check() {  # check ID EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

# Ports chosen per run, so that a parallel run sees none of this traffic.
udp_port=$(( (RANDOM % 10000) + 40000 ))
tcp_port=$((udp_port + 10000))
"$flowcapture" --interface lo --utc "$work/flows.db" 2> "$work/capture.log" &
pid=$!
for _ in $(seq 100); do
  grep -q '^flowcapture: capturing on lo$' "$work/capture.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5  # the capture is live once pcap_activate returned; leave a margin

# 25 datagrams of 300 bytes: 25 packets of 20 + 8 + 300 IP bytes.
"$traffic" udp 127.0.0.2 127.0.0.3 "$udp_port" 25 300 || check udp.sent 0 $?
# 100000 bytes over one connection, in both directions one flow.
"$traffic" tcp 127.0.0.4 127.0.0.5 "$tcp_port" 100000 || check tcp.sent 0 $?
sleep 0.5
kill -TERM "$pid"
wait "$pid"
check exit 0 $?
pid=

query() { sqlite3 "$work/flows.db" "$1"; }
check udp.flow "lo|2130706434|2130706435|17|$udp_port|25|$((25 * 328))" \
  "$(query "SELECT adapter, src_addr, dst_addr, protocol, dst_port, packets, bytes FROM flows WHERE dst_port = $udp_port")"
# TCP over loopback on Linux: SYN and SYN-ACK carry 40 bytes of TCP header, every
# other segment 32 (timestamps), so the payload is what the headers leave.
tcp=$(query "SELECT adapter, src_addr, dst_addr, protocol, dst_port, COUNT(*), bytes - 52 * packets - 16 FROM flows WHERE dst_port = $tcp_port")
check tcp.flow "lo|2130706436|2130706437|6|$tcp_port|1|100000" "$tcp"
check counts.reported 1 "$(grep -c '^flowcapture: [0-9]* packets, [0-9]* IP packets received, [0-9]* flows stored; dropped: 0 by the kernel, 0 queue full, 0 not stored; 0 failed store writes, 0 flows journaled; 0 old flows deleted$' "$work/capture.log")"

if [ "$failures" -ne 0 ]; then
  cat "$work/capture.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
