#!/usr/bin/env bash
# The report on ClickHouse, on one server and on two shards, against the SQLite store and nfdump
# over the same flows of a busy Internet link (flowgen --profile internet): 10 million flows,
# and 100 million with CLICKHOUSE_BENCH_100M=1. For each size:
#   - the import rate into each store (flowgen writing it), and through the collector
#     (flowcollect storing a replayed NetFlow export into each store, beside nfcapd);
#   - the disk each store takes, and the ClickHouse servers' peak memory while importing and
#     while reporting;
#   - the report bench's five requests on the Internet link (bench/report.sh): the whole
#     report (cgi-bin/Tabulon.exe), median of three runs, wall time and CPU time (the report's,
#     and for ClickHouse the servers' as well), beside nfdump answering the same request over
#     the same flows, and the ratios store/nfdump and ClickHouse/SQLite (below 1: faster). The
#     pages of the three stores are checked to be the same.
# Flows are generated in chunks of 10 million, 10 hours each, one after the other: each chunk
# goes into every store, and, as a capture that nfpcapd turns into nfdump's files and that is
# then deleted, to nfdump (a capture of 100 million flows would take about 15 GB).
#
#   bench/clickhouse.sh [BUILD_DIR]   (default build-release, configured with -DQX_BENCH=ON)
# Environment: CLICKHOUSE_BENCH_100M=1      also 100 million flows (hours; about 30 GB of disk)
#              CLICKHOUSE_BENCH_SIZES       flow counts instead (default 10000000)
#              CLICKHOUSE_BENCH_RATE        NetFlow v5 flows a second replayed (default 60000)
#              CLICKHOUSE_BENCH_SECONDS     for so many seconds (default 10)
#              FLOWSTORE_BENCH_KEEP=1       keep the stores, nfdump's files and the servers' data
#              CLICKHOUSE_BENCH_REUSE=1     reports only, on what a run with FLOWSTORE_BENCH_KEEP=1
#                                           kept: the servers restarted on their data, no import
#              CLICKHOUSE_BENCH_COLLECTOR=0 no run through the collector, which adds its flows
#                                           to the stores (off with CLICKHOUSE_BENCH_REUSE=1)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-release}
server_script=$here/../tests/clickhouse/clickhouse_server.sh
if [ ! -x "${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}" ]; then
  echo "clickhouse: skipped, clickhouse-server is not installed (scripts/install-deps.sh installs it)"
  exit 0
fi
for tool in "$build/bin/flowgen" "$build/bin/flowimport" "$build/bin/flowcollect" \
            "$build/bin/netflow-replay" "$build/install-root/cgi-bin/Tabulon.exe"; do
  [ -x "$tool" ] || { echo "clickhouse: $tool is missing; build $build with -DQX_BENCH=ON" >&2; exit 1; }
done
for tool in nfpcapd nfdump nfcapd; do
  command -v "$tool" > /dev/null || { echo "clickhouse: $tool is missing (Debian package nfdump)" >&2; exit 1; }
done
export TZ=UTC  # flowgen's stamps, the capture, the stores' wall clock and nfdump's -t in one zone
sizes=${CLICKHOUSE_BENCH_SIZES:-10000000}
[ "${CLICKHOUSE_BENCH_100M:-0}" = 1 ] && sizes+=" 100000000"
replay_rate=${CLICKHOUSE_BENCH_RATE:-60000}
replay_seconds=${CLICKHOUSE_BENCH_SECONDS:-10}
keep=${FLOWSTORE_BENCH_KEEP:-0}
reuse=${CLICKHOUSE_BENCH_REUSE:-0}
collector=${CLICKHOUSE_BENCH_COLLECTOR:-1}
if [ "$reuse" = 1 ]; then keep=1; collector=0; fi
chunk=10000000
chunk_seconds=36000  # the Internet profile's 280 flows a second fill 10 million in about 9.9 h
start=20261130000000  # a Monday
start_epoch=$(date -u -d '2026-11-30 00:00:00' +%s)
data=$(mkdir -p "$build/bench-data/clickhouse" && cd "$build/bench-data/clickhouse" && pwd)
results=$build/bench-results
mkdir -p "$results"
out=$results/clickhouse.txt
: > "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  "$server_script" stop "$data/a"
  "$server_script" stop "$data/b"
  rm -rf "$work"
  [ "$keep" = 1 ] || rm -rf "$data"
}
trap cleanup EXIT
if [ "$reuse" = 1 ] && [ -f "$data/a/config.xml" ] && [ -f "$data/b/config.xml" ]; then
  # The same servers on their data and ports: the cluster names the second one's port.
  port_b=$("$server_script" restart "$data/b")
  port_a=$("$server_script" restart "$data/a")
else
  reuse=0
  port_b=$("$server_script" start "$data/b")
  port_a=$("$server_script" start "$data/a" self "$data/b")
fi
sql() {  # sql PORT STATEMENT
  curl -sS --fail-with-body "http://127.0.0.1:$1/" --data-binary "$2"
}

log() { printf '%s\n' "$*" | tee -a "$out"; }
calc() { awk "BEGIN { print $1 }"; }
# timed COMMAND...: runs it; sets $wall (s), $cpu (s, user + system) and $peak_mb.
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > "$work/stdout" 2> "$work/stderr" ||
    { cat "$work/stderr" >&2; echo "clickhouse: $* failed" >&2; exit 1; }
  read -r wall user system peak_kb < "$work/time"
  cpu=$(calc "$user + $system")
  peak_mb=$((peak_kb / 1024))
}
# The servers' CPU time so far, in seconds.
server_cpu() {
  cat "/proc/$(cat "$data/a/pid")/stat" "/proc/$(cat "$data/b/pid")/stat" |
    awk '{ s += $14 + $15 } END { print s / 100 }'
}
# Their peak resident memory is counted anew from here.
reset_server_peaks() {
  local name
  for name in a b; do echo 5 > "/proc/$(cat "$data/$name/pid")/clear_refs" || true; done
}
server_peaks() {
  local name
  for name in a b; do
    awk -v n="$name" '/^VmHWM/ { printf "server %s %d MB  ", n, $2 / 1024 }' \
      "/proc/$(cat "$data/$name/pid")/status"
  done
}
# Waits (at most 30 minutes) until neither server merges parts in the background, so that
# reports are timed on a quiet server.
settle() {
  local _ port
  for _ in $(seq 1800); do
    for port in "$port_a" "$port_b"; do
      [ "$(sql "$port" 'SELECT count() FROM system.merges')" = 0 ] || { sleep 1; continue 2; }
    done
    return 0
  done
}
stamp() { date -u -d "@$1" +%Y%m%d%H%M%S; }
nfstamp() { date -u -d "@$1" +%Y/%m/%d.%H:%M:%S; }

flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
        grep -xE 'avx2|avx512bw|avx512vbmi|avx512_vbmi2|sse4_2' | tr '\n' ' ' || true)
log "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; flags: $flags"
log "clickhouse-server $(sql "$port_a" 'SELECT version()'); one server, and two shards (the first also the entry server)"

for n in $sizes; do
  chunks=$(( (n + chunk - 1) / chunk ))
  log "== $n flows of the Internet profile, $chunks chunk(s) of at most $chunk flows"
  sqlite=$data/flows-$n.sqlite
  single=clickhouse://127.0.0.1:$port_a/single_$n
  sharded="clickhouse://127.0.0.1:$port_a/sharded_$n?cluster=shards"
  nfdir=$data/nfdump-$n
  if [ "$reuse" = 1 ] && [ -f "$sqlite" ] && [ -d "$nfdir" ]; then
    log "  the stores of an earlier run, as they were kept"
    # A store of an earlier layout is converted by the first writer: each shard's own, then the
    # cluster's tables.
    for target in "$single?insert_timeout=3600" \
                  "clickhouse://127.0.0.1:$port_a/sharded_$n?insert_timeout=3600" \
                  "clickhouse://127.0.0.1:$port_b/sharded_$n?insert_timeout=3600" \
                  "$sharded&insert_timeout=3600"; do
      timed "$build/bin/flowimport" "$target" - < /dev/null
      log "    opened for writing in $wall s: $target"
    done
    settle
  else
    rm -rf "$sqlite" "$nfdir" && mkdir -p "$nfdir"
    for port in "$port_a" "$port_b"; do
      sql "$port" "DROP DATABASE IF EXISTS single_$n" && sql "$port" "DROP DATABASE IF EXISTS sharded_$n"
    done
    # The other shard's tables, made by opening it for writing.
    printf '' | "$build/bin/flowimport" "clickhouse://127.0.0.1:$port_b/sharded_$n" - > /dev/null

    declare -A import_s=() import_peak=() import_cpu=()
    import_s[nfpcapd]=0
    reset_server_peaks
    for ((k = 0; k < chunks; k++)); do
      records=$(( n - k * chunk < chunk ? n - k * chunk : chunk ))
      from=$(stamp $((start_epoch + k * chunk_seconds)))
      for store in sqlite single sharded; do
        case $store in sqlite) target=$sqlite ;; single) target=$single ;; sharded) target=$sharded ;; esac
        before=$(server_cpu)
        timed "$build/bin/flowgen" --profile internet --records "$records" --start "$from" \
          --seed $((k + 1)) "$target"
        import_s[$store]=$(calc "${import_s[$store]:-0} + $wall")
        # The importer's CPU time, and for ClickHouse the servers' during the import.
        import_cpu[$store]=$(calc "${import_cpu[$store]:-0} + $cpu + $(server_cpu) - $before")
        import_peak[$store]=$(( peak_mb > ${import_peak[$store]:-0} ? peak_mb : ${import_peak[$store]:-0} ))
      done
      "$build/bin/flowgen" --profile internet --records "$records" --start "$from" \
        --seed $((k + 1)) --pcap "$data/chunk.pcap" > /dev/null
      timed nfpcapd -r "$data/chunk.pcap" -l "$nfdir"
      import_s[nfpcapd]=$(calc "${import_s[nfpcapd]} + $wall")
      import_cpu[nfpcapd]=$(calc "${import_cpu[nfpcapd]:-0} + $cpu")
      import_peak[nfpcapd]=$(( peak_mb > ${import_peak[nfpcapd]:-0} ? peak_mb : ${import_peak[nfpcapd]:-0} ))
      rm -f "$data/chunk.pcap"
      log "  chunk $((k + 1))/$chunks from $from imported"
    done
    log "  import (flowgen into each store; nfpcapd reading the same flows as a capture; cpu: the importer's, and the servers' during it):"
    for store in sqlite single sharded nfpcapd; do
      log "$(printf '    %-8s %9.1f s %10.0f flows/s  ratio to SQLite %5.2f  cpu %7.1f s  importer peak %s MB' "$store" \
        "${import_s[$store]}" "$(calc "$n / ${import_s[$store]}")" \
        "$(calc "${import_s[$store]} / ${import_s[sqlite]}")" "${import_cpu[$store]}" \
        "${import_peak[$store]:--}")"
    done
    log "  servers' peak memory while importing: $(server_peaks)"
    disk() {  # disk PORT DATABASE: MB of the flows and of the sums
      sql "$1" "SELECT round(sumIf(bytes_on_disk, table = 'flows') / 1048576), round(sumIf(bytes_on_disk, table != 'flows') / 1048576) FROM system.parts WHERE database = '$2' AND active FORMAT TSV" |
        awk '{ printf "%d MB (flows %d, sums %d)", $1 + $2, $1, $2 }'
    }
    log "  disk: SQLite $(du -sm "$sqlite" | cut -f1) MB; nfdump $(du -sm "$nfdir" | cut -f1) MB;" \
        "one server $(disk "$port_a" "single_$n"); two shards $(disk "$port_a" "sharded_$n") + $(disk "$port_b" "sharded_$n")"
  fi
  settle

  # Roots whose services read each store.
  for store in sqlite single sharded; do
    root=$work/root-$store
    rm -rf "$root" && cp -a "$build/install-root" "$root" && rm -f "$root"/data/* "$root"/output/*
    case $store in
      sqlite) ln -s "$sqlite" "$root/data/flows.db" ;;
      single) sed -i "s|\"--store=data\\\\flows.db\"|\"--store=$single?timeout=600\"|" "$root/svc.conf" ;;
      sharded) sed -i "s|\"--store=data\\\\flows.db\"|\"--store=$sharded\\&timeout=600\"|" "$root/svc.conf" ;;
    esac
  done
  # The report bench's requests on the Internet link (bench/report.sh): the whole period, a
  # protocol and service, a /24 of sources, the servers by a host-name mask (10.0.0.0/24 for
  # nfdump), and the middle 70 % of the flows' time with its edges inside hours, on 5 seconds.
  request() { printf 'report_name=poly_view&period_from=%s&period_to=%s%s' "$1" "$2" "$3"; }
  span=$((n / 280))
  from_epoch=$((start_epoch + span * 15 / 100 / 5 * 5))
  to_epoch=$((start_epoch + span * 85 / 100 / 5 * 5))
  names=("whole period" "tcp + https" "a /24 of sources" "host-name mask" "edges in hours")
  requests=("$(request "$start" 22220101000000 '')"
            "$(request "$start" 22220101000000 '&protocol=tcp&service=443')"
            "$(request "$start" 22220101000000 '&source_address_mask=10.16.3.%2A')"
            "$(request "$start" 22220101000000 '&dest_host_mask=srv-%2A')"
            "$(request "$(stamp "$from_epoch")" "$(stamp "$to_epoch")" '')")
  windows=("" "" "" "" "$(nfstamp "$from_epoch")-$(nfstamp $((to_epoch - 1)))")
  filters=("" "proto tcp and dst port 443" "src net 10.16.3.0/24" "dst net 10.0.0.0/24" "")
  log "  flows in nfdump's files: $(nfdump -R "$nfdir" -I | sed -n 's/^Flows: //p') (nfpcapd counts some flows twice: ICMP and long TCP)"
  log "  reports, median of 3: wall s (cpu s; ClickHouse: the report's + the servers')"
  log "$(printf '    %-17s %14s %18s %18s %14s   %s' request SQLite "one server" "two shards" nfdump \
    "ratios wall: SQLite/nfdump one/nfdump two/nfdump one/SQLite")"
  reset_server_peaks
  for i in "${!names[@]}"; do
    nf_args=(-R "$nfdir" -q -s srcip/bytes -s dstip/bytes -s proto/bytes -s dstport/bytes -n 10)
    [ -n "${windows[$i]}" ] && nf_args+=(-t "${windows[$i]}")
    [ -n "${filters[$i]}" ] && nf_args+=("${filters[$i]}")
    declare -A walls=() cpus=()
    for run in 1 2 3; do
      for store in sqlite single sharded; do
        before=$(server_cpu)
        FLOWTALLY_ROOT=$work/root-$store timed "$work/root-$store/cgi-bin/Tabulon.exe" "${requests[$i]}"
        walls[$store]+="$wall "
        cpus[$store]+="$(calc "$cpu + $(server_cpu) - $before") "
      done
      timed nfdump "${nf_args[@]}"
      walls[nfdump]+="$wall "
      cpus[nfdump]+="$cpu "
    done
    median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | sed -n 2p; }
    declare -A w=() c=()
    for store in sqlite single sharded nfdump; do
      w[$store]=$(median "${walls[$store]}")
      c[$store]=$(median "${cpus[$store]}")
    done
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
    log "$(printf '    %-17s %6s (%5s) %9s (%6s) %9s (%6s) %6s (%5s)   %s %s %s %s' "${names[$i]}" \
      "${w[sqlite]}" "${c[sqlite]}" "${w[single]}" "${c[single]}" "${w[sharded]}" "${c[sharded]}" \
      "${w[nfdump]}" "${c[nfdump]}" "$(ratio "${w[sqlite]}" "${w[nfdump]}")" \
      "$(ratio "${w[single]}" "${w[nfdump]}")" "$(ratio "${w[sharded]}" "${w[nfdump]}")" \
      "$(ratio "${w[single]}" "${w[sqlite]}")")"
    # The stamp and the quick links ("Last hour" starts at the minute the page was made) tell
    # when a page was made, not what it found.
    for store in single sharded; do
      cmp -s <(grep -v 'id="generated"\|class="quick"' "$work/root-sqlite/output/poly_view.html") \
        <(grep -v 'id="generated"\|class="quick"' "$work/root-$store/output/poly_view.html") ||
        log "    DIFFERENT PAGE: ${names[$i]} on $store is not the SQLite store's"
    done
  done
  log "  servers' peak memory while reporting: $(server_peaks)"

  # Through the collector: a NetFlow v5 export replayed on loopback into each store, the clock
  # stopped when the collector has stored everything and exited (see bench/flowcollect.sh).
  if [ "$collector" = 1 ]; then
    log "  through the collector ($replay_rate NetFlow v5 flows/s for $replay_seconds s into each store as it is):"
    for store in sqlite single sharded nfcapd; do
      case $store in sqlite) target=$sqlite ;; single) target=$single ;; sharded) target=$sharded ;; esac
      if [ "$store" = nfcapd ]; then
        rm -rf "$work/nfcapd" && mkdir -p "$work/nfcapd"
        port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
        nfcapd -b 127.0.0.1 -p "$port" -w "$work/nfcapd" -P "$work/nfcapd.pid" -t 3600 > "$work/nfcapd.log" 2>&1 &
        pid=$!; pids+=("$pid")
        sleep 1
      else
        "$build/bin/flowcollect" --listen 127.0.0.1:0 --utc "$target" 2> "$work/collect.log" &
        pid=$!; pids+=("$pid")
        for _ in $(seq 300); do grep -q 'listening on' "$work/collect.log" && break; sleep 0.1; done
        port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/collect.log")
      fi
      began=$(date +%s.%N)
      before=$(server_cpu)
      read -r _ sent _ < <("$build/bin/netflow-replay" --protocol v5 --rate "$replay_rate" \
        --seconds "$replay_seconds" 127.0.0.1 "$port")
      sleep 2.5  # a record's other direction is awaited 2 s before it is stored
      kill -TERM "$pid"
      for _ in $(seq 1200); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
      wait "$pid" || true
      seconds=$(calc "$(date +%s.%N) - $began - 2.5")
      servers=$(calc "$(server_cpu) - $before")
      if [ "$store" = nfcapd ]; then
        stored=$(nfdump -R "$work/nfcapd" -q -n 0 -s proto/flows -o csv 2> /dev/null |
          awk -F, 'NR > 1 && $6 ~ /^[0-9]+$/ { n += $6 } END { print n + 0 }')
      else
        stored=$(tail -n 1 "$work/collect.log" | sed -n 's/.* \([0-9]*\) flows stored.*/\1/p')
      fi
      # What is missing was dropped by the kernel: the replay does not wait for the receiver.
      log "$(printf '    %-8s %8s of %s flows stored in %6.2f s: %8.0f flows/s; servers'"'"' cpu %5.1f s' \
        "$store" "$stored" "$sent" "$seconds" "$(calc "${stored:-0} / $seconds")" "$servers")"
    done
  fi

  if [ "$keep" != 1 ]; then
    rm -rf "$sqlite" "$nfdir"
    for port in "$port_a" "$port_b"; do
      sql "$port" "DROP DATABASE IF EXISTS single_$n" && sql "$port" "DROP DATABASE IF EXISTS sharded_$n"
    done
  fi
done
echo "results: $out"
