#!/usr/bin/env bash
# flowcapture on the loopback interface: known UDP datagrams and TCP bytes
# between 127.0.0.x addresses must come out as flows that carry exactly them.
# Stopped (SIGSTOP) while 200000 datagrams pass, it counts what the kernel dropped, and
# what it stored and dropped add up to at least what was sent. On a veth interface that is
# removed and made again, it says so, tries again, and captures the new one.
# Capturing needs root (or CAP_NET_RAW); without it the test is skipped.
#
# usage: capture_test.sh FLOWCAPTURE LOOPBACK_TRAFFIC
set -uo pipefail
flowcapture=${1:?usage: capture_test.sh FLOWCAPTURE LOOPBACK_TRAFFIC}
traffic=${2:?}
work=$(mktemp -d)
pid=
veth=
cleanup() {
  [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$veth" ] && ip link del "$veth" 2>/dev/null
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
query_db() { sqlite3 "$1" "$2"; }
check udp.flow "lo|2130706434|2130706435|17|$udp_port|25|$((25 * 328))" \
  "$(query "SELECT adapter, src_addr, dst_addr, protocol, dst_port, packets, bytes FROM flows WHERE dst_port = $udp_port")"
# TCP over loopback on Linux: SYN and SYN-ACK carry 40 bytes of TCP header, every
# other segment 32 (timestamps), so the payload is what the headers leave. A busy machine
# may add SACK blocks to a few acknowledgements (options of 12 bytes each), never take away.
tcp=$(query "SELECT adapter, src_addr, dst_addr, protocol, dst_port, COUNT(*), bytes - 52 * packets - 16 FROM flows WHERE dst_port = $tcp_port")
tcp_options=$(( ${tcp##*|} - 100000 ))
if [ "$tcp_options" -ge 0 ] && [ $((tcp_options % 12)) -eq 0 ] && [ "$tcp_options" -le 1200 ]; then
  tcp=${tcp%|*}\|100000
fi
check tcp.flow "lo|2130706436|2130706437|6|$tcp_port|1|100000" "$tcp"
check counts.reported 1 "$(grep -c '^flowcapture: [0-9]* packets, [0-9]* IP packets received, [0-9]* flows stored; dropped: 0 by the kernel, 0 queue full, 0 not stored; 0 failed store writes, 0 flows journaled; 0 old flows deleted$' "$work/capture.log")"

# Starts flowcapture on INTERFACE with STORE and LOG; sets pid.
start_capture() {
  "$flowcapture" --interface "$1" --utc "$2" 2> "$3" &
  pid=$!
  for _ in $(seq 100); do
    grep -q "^flowcapture: capturing on $1$" "$3" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 0.5
}
# The number before LABEL in the last counts line of LOG.
count() {
  grep ' flows stored; dropped: ' "$1" | tail -n 1 | grep -o "[0-9]* $2" | head -n 1 | cut -d' ' -f1
}

# Stopped while 200000 datagrams of 100 bytes pass: its buffer (16 MB) overflows.
stall_port=$((udp_port + 1))
start_capture lo "$work/stall.db" "$work/stall.log"
kill -STOP "$pid"
"$traffic" udp 127.0.0.6 127.0.0.7 "$stall_port" 200000 100 || check stall.sent 0 $?
kill -CONT "$pid"
sleep 2
kill -TERM "$pid"
wait "$pid"
check stall.exit 0 $?
pid=
stored=$(query_db "$work/stall.db" "SELECT COALESCE(SUM(packets), 0) FROM flows WHERE dst_port = $stall_port")
dropped=$(count "$work/stall.log" "by the kernel")
echo "stalled: 200000 sent, $stored stored, $dropped dropped by the kernel"
check stall.dropped.some 1 "$([ "${dropped:-0}" -gt 0 ] && echo 1)"
check stall.stored.fewer 1 "$([ "$stored" -lt 200000 ] && echo 1)"
# The kernel's drops are of every packet on lo, not only these.
check stall.adds.up 1 "$([ $((stored + dropped)) -ge 200000 ] && echo 1)"

# An interface that goes away and comes back.
veth=ftc$((RANDOM % 10000))
if ip link add "$veth" type veth peer name "${veth}p" 2> /dev/null; then
  ip link set "$veth" up && ip link set "${veth}p" up
  start_capture "$veth" "$work/veth.db" "$work/veth.log"
  ip link del "$veth"
  for _ in $(seq 50); do
    grep -q "^flowcapture: $veth: capture stopped: " "$work/veth.log" && break
    sleep 0.1
  done
  check veth.gone 1 "$(grep -c "^flowcapture: $veth: capture stopped: .*; trying again every 5 s$" "$work/veth.log")"
  ip link add "$veth" type veth peer name "${veth}p" && ip link set "$veth" up && ip link set "${veth}p" up
  for _ in $(seq 100); do
    grep -q "^flowcapture: capturing on $veth again$" "$work/veth.log" && break
    sleep 0.1
  done
  check veth.back 1 "$(grep -c "^flowcapture: capturing on $veth again$" "$work/veth.log")"
  # Five UDP frames into the peer end come out of the captured one.
  python3 - "${veth}p" <<'PY'
import socket, struct, sys
def checksum(b):
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF
udp = struct.pack("!HHHH", 40000, 45555, 58, 0) + b"x" * 50
ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0,
                 socket.inet_aton("10.9.9.1"), socket.inet_aton("10.9.9.2"))
ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
for _ in range(5):
    s.send(b"\x02\0\0\0\0\x02\x02\0\0\0\0\x01\x08\x00" + ip + udp)
PY
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
  check veth.exit 0 $?
  pid=
  check veth.flow "$veth|45555|5|390" "$(query_db "$work/veth.db" "SELECT adapter, dst_port, packets, bytes FROM flows WHERE dst_port = 45555")"
  ip link del "$veth" 2> /dev/null
  veth=
else
  echo "veth: skipped (no veth interfaces here)"
  veth=
fi

if [ "$failures" -ne 0 ]; then
  for log in "$work"/*.log; do echo "== $log"; tail -n 5 "$log"; done
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
