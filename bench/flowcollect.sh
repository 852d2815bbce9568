#!/usr/bin/env bash
# The highest rate at which each receiver loses nothing: flowcollect storing into SQLite and
# nfcapd writing its files, each fed the same replayed export (bench/flowcollect/netflow-replay:
# flows shaped like a site's Internet link, every record a conversation of its own) as NetFlow
# v5, v9 and IPFIX, at rising rates, stopping at the first rate that loses anything.
#
# flowcollect loses nothing when every one of its loss counters is zero (socket buffer full,
# queue full, not stored, missing by sequence, refused records) and the flows it stored are
# the flows sent; it is given the time its store needs to catch up, which is reported. nfcapd
# loses nothing when nfdump counts in its files the flows sent. Each run starts its receiver
# afresh; CPU time (user + system) of the receiver is given beside the catch-up time.
#
# Both receivers get the same socket receive buffer: flowcollect asks for 32 MiB (as root past
# net.core.rmem_max), nfcapd the same with -B, which the kernel caps at net.core.rmem_max; so
# for the run, when it may, the script raises rmem_max to that (restored at the end). The
# buffer each socket had, as the kernel counts it (twice what was asked), is in the report.
#
#   bench/flowcollect.sh [BUILD_DIR]    (default build-release, configured with -DQX_BENCH=ON)
# Environment:
#   FLOWCOLLECT_BENCH_RATES      flows a second to try, rising (default 50000 100000 200000 400000 800000)
#   FLOWCOLLECT_BENCH_SECONDS    seconds each rate is replayed (default 10)
#   FLOWCOLLECT_BENCH_PROTOCOLS  default v5 v9 ipfix
#   FLOWCOLLECT_BENCH_RECEIVERS  default flowcollect nfcapd
set -euo pipefail
build=${1:-build-release}
rates=${FLOWCOLLECT_BENCH_RATES:-50000 100000 200000 400000 800000}
seconds=${FLOWCOLLECT_BENCH_SECONDS:-10}
protocols=${FLOWCOLLECT_BENCH_PROTOCOLS:-v5 v9 ipfix}
receivers=${FLOWCOLLECT_BENCH_RECEIVERS:-flowcollect nfcapd}
replay="$build/bin/netflow-replay"
collector="$build/bin/flowcollect"
for tool in "$replay" "$collector"; do
  if [ ! -x "$tool" ]; then
    echo "flowcollect: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
for tool in nfcapd nfdump; do
  command -v "$tool" > /dev/null || { echo "flowcollect: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
# What flowcollect asks for (UdpSocket::kWantedReceiveBuffer), given to nfcapd too.
wanted_buffer=33554432
rmem_before=$(sysctl -n net.core.rmem_max)
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  if [ "$(sysctl -n net.core.rmem_max)" != "$rmem_before" ]; then
    sysctl -q -w net.core.rmem_max="$rmem_before" || true
  fi
}
trap cleanup EXIT
if [ "$rmem_before" -lt "$wanted_buffer" ]; then
  sysctl -q -w net.core.rmem_max="$wanted_buffer" 2>/dev/null ||
    echo "flowcollect: cannot raise net.core.rmem_max: nfcapd gets less buffer than flowcollect" >&2
fi
mkdir -p "$build/bench-results"
report="$build/bench-results/flowcollect.txt"
: > "$report"
say() { echo "$*" | tee -a "$report"; }

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }
cpu_seconds() {  # PID: user + system time of the process, all its threads
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"
}
wait_gone() {  # PID: waits at most 60 s
  local _
  for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The number after each label in flowcollect's counts line.
count_of() {  # LINE LABEL; 0 when the line does not have it
  local n
  n=$(sed -n "s/.*[ ,:]\([0-9][0-9]*\) $2.*/\1/p" <<< "$1" | head -n 1)
  echo "${n:-0}"
}
last_counts() {  # LOG: flowcollect's last counts line, if any yet
  grep 'flows stored' "$1" | tail -n 1 || true
}
losses_of() {  # LINE: every loss flowcollect counts
  local line=$1 n=0 label
  for label in 'bad datagram' 'socket buffer full' 'unknown template' 'bad count' 'bad time' \
    'queue full' 'not stored' 'records, ' 'datagrams; '; do
    n=$((n + $(count_of "$line" "$label")))
  done
  echo "$n"
}

# Sets: sent, achieved, lost, cpu, catchup, buffer.
run_flowcollect() {  # PROTOCOL RATE
  local log="$work/collect.log" line stored start last_change=0 last_stored=-1 t patience
  rm -f "$work"/flows.db* "$log"
  "$collector" --listen 127.0.0.1:0 --utc "$work/flows.db" 2> "$log" &
  pid=$!
  for _ in $(seq 100); do grep -qs 'listening on' "$log" && break; sleep 0.1; done
  local port
  port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$log")
  buffer=$(sed -n 's/^flowcollect: socket receive buffer: \([0-9]*\) bytes.*/\1/p' "$log")
  read -r _ sent _ _ _ _ _ achieved _ _ < <("$replay" --protocol "$1" --rate "$2" \
    --seconds "$seconds" 127.0.0.1 "$port")
  start=$(now)
  # Until every flow sent is stored, or nothing more is stored for 10 s once a loss is counted,
  # or for 240 s without one: the journal is stored in one transaction, which shows no progress
  # until it commits (millions of flows on a busy machine take minutes).
  for _ in $(seq 2400); do
    sleep 0.25
    kill -USR1 "$pid"
    sleep 0.05
    line=$(last_counts "$log")
    stored=$(count_of "$line" 'flows stored')
    t=$(now)
    [ "${stored:-0}" -ge "$sent" ] && break
    if [ "$stored" != "$last_stored" ]; then last_stored=$stored; last_change=$t; fi
    patience=240
    [ "$(losses_of "$line")" -gt 0 ] && patience=10
    [ "$(calc "$t - $last_change > $patience")" = 1 ] && break
  done
  catchup=$(calc "$t - $start")
  cpu=$(cpu_seconds "$pid")
  kill -TERM "$pid"; wait_gone "$pid"; wait "$pid" || true; pid=
  line=$(last_counts "$log")
  stored=$(count_of "$line" 'flows stored')
  # Flows sent and not stored; were they all stored, any loss a counter shows all the same.
  lost=$((sent > stored ? sent - stored : 0))
  [ "$lost" -gt 0 ] || lost=$(losses_of "$line")
  journaled=$(count_of "$line" 'flows journaled')
}

run_nfcapd() {  # PROTOCOL RATE
  local port
  port=$(free_port)
  rm -rf "$work/nfcapd"; mkdir -p "$work/nfcapd"
  # The same receive buffer as flowcollect asks for; the kernel gives at most rmem_max.
  nfcapd -b 127.0.0.1 -p "$port" -B "$wanted_buffer" -w "$work/nfcapd" -t 3600 \
    > "$work/nfcapd.log" 2>&1 &
  pid=$!
  sleep 1
  # The socket's buffer as the kernel counts it, as flowcollect reports its own.
  buffer=$(ss -u -l -n -m "sport = :$port" | sed -n 's/.*skmem:(r[0-9]*,rb\([0-9]*\),.*/\1/p' |
    head -n 1)
  read -r _ sent _ _ _ _ _ achieved _ _ < <("$replay" --protocol "$1" --rate "$2" \
    --seconds "$seconds" 127.0.0.1 "$port")
  sleep 1
  cpu=$(cpu_seconds "$pid")
  kill -TERM "$pid"; wait_gone "$pid"; wait "$pid" || true; pid=
  local counted
  counted=$(nfdump -R "$work/nfcapd" -I 2> /dev/null | sed -n 's/^Flows: \([0-9]*\)$/\1/p')
  lost=$((sent - ${counted:-0}))
  catchup=0
  journaled=0
}

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
flags=$(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'avx2|avx512bw|avx512vbmi|avx512_vbmi2|vpclmulqdq' |
  sort -u | paste -sd ' ')
say "cpu: $cpu_model ($(nproc) cores; $flags)"
say "replay: flows shaped like a site's Internet link, ${seconds} s at each rate over loopback"
say "net.core.rmem_max: $(sysctl -n net.core.rmem_max) for the run ($rmem_before before)"
say "receiver protocol rate sent/s lost cpu_s catchup_s journaled buffer_bytes"
declare -A best
for protocol in $protocols; do
  for receiver in $receivers; do
    best[$receiver.$protocol]=0
    for rate in $rates; do
      "run_$receiver" "$protocol" "$rate"
      say "$receiver $protocol $rate $achieved $lost $cpu $catchup $journaled $buffer"
      if [ "$lost" -ne 0 ]; then
        [ "$receiver" = flowcollect ] && say "  $(last_counts "$work/collect.log")"
        break
      fi
      best[$receiver.$protocol]=$rate
    done
  done
done
say ""
say "highest lossless rate (flows/s), tried: $rates"
for protocol in $protocols; do
  line="$protocol:"
  for receiver in $receivers; do line+=" $receiver ${best[$receiver.$protocol]}"; done
  say "$line"
done
