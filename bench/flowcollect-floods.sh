#!/usr/bin/env bash
# The collector's memory under floods: for each flood of what an attacker or a broken exporter
# sends, a fresh flowcollect (Release) on loopback takes it, and its peak resident memory
# (VmHWM) is read before it stops, beside the bound it was given (--memory-limit). The last
# flood is new conversations at full speed while another writer holds the store and the
# journal cannot be written: the held flows fill their room, and the rest is counted.
#
#   bench/flowcollect-floods.sh [BUILD_DIR]   (default build-release, with -DQX_BENCH=ON)
# Environment: FLOWCOLLECT_FLOOD_MEMORY  the --memory-limit in MiB (default 512)
set -euo pipefail
build=${1:-build-release}
memory=${FLOWCOLLECT_FLOOD_MEMORY:-512}
collector="$build/bin/flowcollect"
flood="$build/bin/netflow-flood"
for tool in "$collector" "$flood"; do
  if [ ! -x "$tool" ]; then
    echo "flowcollect-floods: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Not a bare wait: the report's tee ends only with this script.
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$build/bench-results"
report="$build/bench-results/flowcollect-floods.txt"

mib() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }
status() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB$/\1/p" "/proc/$1/status"; }

# run NAME MODE N [locked]: one flood into a fresh collector; prints a line of the report.
run() {
  local name=$1 mode=$2 n=$3 locked=${4:-}
  local store="$work/$name.db" log="$work/$name.log" extra=()
  rm -f "$store"*
  if [ -n "$locked" ]; then
    extra=(--journal /proc/flowtally-no-journal/flows.journal)
  fi
  "$collector" --listen 127.0.0.1:0 --utc --memory-limit "$memory" "${extra[@]}" "$store" 2> "$log" &
  local pid=$! port=
  pids+=("$pid")
  for _ in $(seq 100); do
    port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  local locker=
  if [ -n "$locked" ]; then
    python3 -c 'import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("BEGIN IMMEDIATE"); print("locked", flush=True); time.sleep(3600)' "$store" > "$work/lock.out" &
    locker=$!
    pids+=("$locker")
    for _ in $(seq 100); do grep -q locked "$work/lock.out" && break; sleep 0.1; done
  fi
  local sent last=-1 now
  sent=$("$flood" "$port" "$mode" "$n")
  # Until it has read everything, the pairing wait is over and a batch is written.
  for _ in $(seq 600); do
    kill -USR1 "$pid"
    sleep 1
    now=$(grep ' flows stored; dropped: ' "$log" | tail -n 1 | cut -d' ' -f2-9 || true)
    [ "$now" = "$last" ] && break
    last=$now
  done
  sleep 3
  local peak rss
  peak=$(status "$pid" VmHWM)
  rss=$(status "$pid" VmRSS)
  [ -n "$locker" ] && kill "$locker"
  kill -TERM "$pid"
  wait "$pid" || true
  local counts
  counts=$(grep ' flows stored; dropped: ' "$log" | tail -n 1)
  printf '%-18s %7s datagrams  peak %5s MiB  after %5s MiB  %s\n' "$name" "$sent" \
    "$(mib "$peak")" "$(mib "$rss")" \
    "$(grep -o '[0-9]* flow records received\|[0-9]* flows stored\|[0-9]* bad datagram\|[0-9]* socket buffer full\|[0-9]* queue full\|[0-9]* not stored' <<< "$counts" | paste -sd ',' | sed 's/,/, /g')"
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
exec > >(tee "$report")
echo "cpu: $cpu ($(nproc) cores); flowcollect --memory-limit $memory"
run idle domains 0
run interfaces interfaces 101
run wide-templates wide-templates 3000
run many-templates many-templates 3000
run domain-templates domain-templates 4096
run domains domains 5000
run conversations conversations 40000
run held-locked conversations 40000 locked
