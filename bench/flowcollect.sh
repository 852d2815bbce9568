#!/usr/bin/env bash
# Flows per second that flowcollect stores from a replayed NetFlow v5 export,
# beside nfcapd receiving the same replay on loopback. Each receiver runs
# alone: the replay is sent, then the receiver is stopped with SIGTERM and the
# clock stops when it has written everything and exited. Stored counts come
# from flowcollect's closing line and from nfdump's statistics of nfcapd's file.
#
#   bench/flowcollect.sh [BUILD_DIR]    (default build-release, configured with -DQX_BENCH=ON)
# Environment: FLOWCOLLECT_BENCH_DATAGRAMS  datagrams of 30 flows (default 20000)
set -euo pipefail
build=${1:-build-release}
datagrams=${FLOWCOLLECT_BENCH_DATAGRAMS:-20000}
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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$build/bench-results"
report="$build/bench-results/flowcollect.txt"

now() { date +%s.%N; }
wait_gone() {  # PID: waits at most 60 s
  local _
  for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# flowcollect
"$collector" --listen 127.0.0.1:0 --utc "$work/flows.db" 2> "$work/collect.log" &
pid=$!; pids+=("$pid")
for _ in $(seq 100); do grep -q 'listening on' "$work/collect.log" && break; sleep 0.1; done
port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/collect.log")
start=$(now)
sent=$("$replay" 127.0.0.1 "$port" "$datagrams")
sleep 2.5  # the collector waits 2 s for a record's other direction before it stores it
kill -TERM "$pid"; wait_gone "$pid"; wait "$pid" || true
end=$(now)
stored=$(tail -n 1 "$work/collect.log" | sed -n 's/.* \([0-9]*\) flows stored.*/\1/p')
calc() { awk "BEGIN { print $1 }"; }
collect_seconds=$(calc "$end - $start - 2.5")

# nfcapd
mkdir -p "$work/nfcapd"
nfport=$((port + 1))
nfcapd -b 127.0.0.1 -p "$nfport" -w "$work/nfcapd" -P "$work/nfcapd.pid" -t 3600 > "$work/nfcapd.log" 2>&1 &
pid=$!; pids+=("$pid")
sleep 1
start=$(now)
"$replay" 127.0.0.1 "$nfport" "$datagrams" > /dev/null
sleep 2.5
kill -TERM "$pid"; wait_gone "$pid"; wait "$pid" || true
end=$(now)
nf_stored=$(nfdump -R "$work/nfcapd" -q -n 0 -s proto/flows -o csv 2> /dev/null |
  awk -F, 'NR > 1 && $6 ~ /^[0-9]+$/ { n += $6 } END { print n + 0 }')
nf_seconds=$(calc "$end - $start - 2.5")

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
flags=$(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'avx2|avx512f|sse4_2|aes' | sort -u | paste -sd ' ')
{
  echo "cpu: $cpu ($(nproc) cores; $flags)"
  echo "replayed: $sent flows in $datagrams NetFlow v5 datagrams over loopback"
  printf 'flowcollect: %s flows stored in %.2f s: %.0f flows/s\n' "$stored" "$collect_seconds" \
    "$(calc "$stored / $collect_seconds")"
  printf 'nfcapd:      %s flows stored in %.2f s: %.0f flows/s\n' "$nf_stored" "$nf_seconds" \
    "$(calc "$nf_stored / $nf_seconds")"
  printf 'ratio flowcollect/nfcapd: %.2f\n' \
    "$(calc "($stored / $collect_seconds) / ($nf_stored / $nf_seconds)")"
} | tee "$report"
