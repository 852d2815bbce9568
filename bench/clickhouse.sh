#!/usr/bin/env bash
# The report over generated flows on ClickHouse (one server, and two shards through a
# Distributed table) against the SQLite store: the import rate into each store, the time and
# peak memory of every process (the client under /usr/bin/time -v, each server's resident
# memory before and after), the report's requests on each store, and the ratios. Also the
# other sort order of the flows table (time alone) on the same flows.
#
#   bench/clickhouse.sh [BUILD_DIR]   (default build-release, configured with -DQX_BENCH=ON)
# Environment: CLICKHOUSE_BENCH_100M=1  also 100 million flows (several minutes, ~15 GB)
#              CLICKHOUSE_BENCH_SIZES    flow counts instead (default 10000000)
#
# nfdump answers the whole-period request (four top-10 tables) over the same generated flows,
# written as a capture (flowgen --pcap) and read by nfpcapd into five-minute files; the
# capture carries no host names or adapters, which the whole-period request does not use.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-release}
server_script=$here/../tests/clickhouse/clickhouse_server.sh
if [ ! -x "${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}" ]; then
  echo "clickhouse: skipped, clickhouse-server is not installed (scripts/install-deps.sh installs it)"
  exit 0
fi
flowgen=$build/bin/flowgen
report=$build/bin/flowstore-report
flowimport=$build/bin/flowimport
for tool in "$flowgen" "$report" "$flowimport"; do
  [ -x "$tool" ] || { echo "clickhouse: $tool is missing; build $build with -DQX_BENCH=ON" >&2; exit 1; }
done
sizes=${CLICKHOUSE_BENCH_SIZES:-10000000}
[ "${CLICKHOUSE_BENCH_100M:-0}" = 1 ] && sizes+=" 100000000"
start=20261130000000
data=$(mkdir -p "$build/bench-data/clickhouse" && cd "$build/bench-data/clickhouse" && pwd)
results=$build/bench-results
mkdir -p "$results"
out=$results/clickhouse.txt
: > "$out"
trap '"$server_script" stop "$data/a"; "$server_script" stop "$data/b"' EXIT
port_b=$("$server_script" start "$data/b")
port_a=$("$server_script" start "$data/a" self "$data/b")
sql() { curl -sS --fail-with-body "http://127.0.0.1:$port_a/" --data-binary "$1"; }

log() { printf '%s\n' "$*" | tee -a "$out"; }
# timed LABEL COMMAND...: runs it under /usr/bin/time -v; sets $secs and $peak_kb.
timed() {
  local label=$1
  shift
  /usr/bin/time -v -o "$data/time.txt" "$@" > "$data/stdout.txt" 2>&1 ||
    { cat "$data/stdout.txt" >&2; echo "clickhouse: $label failed" >&2; exit 1; }
  local wall
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$data/time.txt")
  secs=$(awk -v t="$wall" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }')
  peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$data/time.txt")
}
# The servers' resident memory now and at its peak so far, in MB.
server_memory() {
  local name dir
  for name in a b; do
    dir=$data/$name
    awk -v n="$name" '/^VmRSS/ { rss = $2 } /^VmHWM/ { hwm = $2 }
      END { printf "server %s: resident %d MB, peak %d MB; ", n, rss / 1024, hwm / 1024 }' \
      "/proc/$(cat "$dir/pid")/status"
  done
  echo
}

log "clickhouse-server $(sql 'SELECT version()'), CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, flags: $(grep -o -w -E 'avx2|avx512bw|avx512vbmi|avx512_vbmi2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
for n in $sizes; do
  log "== $n flows over 7 days"
  sqlite=$data/flows-$n.sqlite
  single=clickhouse://127.0.0.1:$port_a/single_$n
  sharded="clickhouse://127.0.0.1:$port_a/sharded_$n?cluster=shards"
  ordered=clickhouse://127.0.0.1:$port_a/time_first_$n
  rm -f "$sqlite"
  sql "DROP DATABASE IF EXISTS single_$n" && sql "DROP DATABASE IF EXISTS sharded_$n" &&
    sql "DROP DATABASE IF EXISTS time_first_$n"
  curl -sS "http://127.0.0.1:$port_b/" --data-binary "DROP DATABASE IF EXISTS sharded_$n"
  head -n 1 "$here/../tests/tabulon/flows.csv" | "$flowimport" "clickhouse://127.0.0.1:$port_b/sharded_$n" - > /dev/null

  declare -A import_secs=()
  log "$(server_memory)before the imports"
  for store in sqlite single sharded; do
    case $store in sqlite) target=$sqlite ;; single) target=$single ;; sharded) target=$sharded ;; esac
    timed "import $store" "$flowgen" --records "$n" --days 7 --start "$start" "$target"
    import_secs[$store]=$secs
    log "$(printf 'import %-8s %8.1f s  %10.0f flows/s  flowgen peak %6d MB' "$store" "$secs" \
      "$(awk -v n="$n" -v s="$secs" 'BEGIN { print n / s }')" $((peak_kb / 1024)))"
    log "$(server_memory)after importing into $store"
  done
  log "sizes: SQLite $(du -m "$sqlite" | cut -f1) MB; ClickHouse $(sql "SELECT round(sum(bytes_on_disk) / 1048576) FROM system.parts WHERE database = 'single_$n' AND active") MB on one server"
  # The same flows sorted by time alone.
  sql "CREATE DATABASE time_first_$n"
  sql "CREATE TABLE time_first_$n.flows ENGINE = MergeTree PARTITION BY intDiv(start_time, 86400) ORDER BY start_time AS SELECT * FROM single_$n.flows"

  declare -A report_secs=() whole_ms=()
  for store in sqlite single sharded ordered; do
    case $store in sqlite) target=$sqlite ;; single) target=$single ;; sharded) target=$sharded ;; ordered) target=$ordered ;; esac
    # Once to warm the caches, then measured.
    "$report" "$target" "$start" > /dev/null
    timed "report $store" "$report" "$target" "$start"
    report_secs[$store]=$secs
    whole_ms[$store]=$(awk '$1 == "everything" { print $NF }' "$data/stdout.txt")
    log "-- report on $store ($target): $secs s, client peak $((peak_kb / 1024)) MB"
    tee -a "$out" < "$data/stdout.txt"
    log "$(server_memory)after the report on $store"
  done
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  log "ratios: report SQLite/ClickHouse one server $(ratio "${report_secs[sqlite]}" "${report_secs[single]}")x, SQLite/two shards $(ratio "${report_secs[sqlite]}" "${report_secs[sharded]}")x, time-first/adapter-first order $(ratio "${report_secs[ordered]}" "${report_secs[single]}")x"
  log "ratios: import rate ClickHouse one server/SQLite $(ratio "${import_secs[sqlite]}" "${import_secs[single]}")x, two shards/SQLite $(ratio "${import_secs[sqlite]}" "${import_secs[sharded]}")x"
  if command -v nfpcapd > /dev/null && command -v nfdump > /dev/null; then
    "$flowgen" --records "$n" --days 7 --start "$start" --pcap "$data/flows.pcap" > /dev/null
    rm -rf "$data/nfdump" && mkdir -p "$data/nfdump"
    TZ=UTC nfpcapd -r "$data/flows.pcap" -l "$data/nfdump" > /dev/null 2>&1
    rm -f "$data/flows.pcap"
    nfdump -R "$data/nfdump" -q -s srcip/bytes -n 10 > /dev/null  # warm the page cache
    timed "nfdump" nfdump -R "$data/nfdump" -q -s srcip/bytes -s dstip/bytes -s proto/bytes \
      -s dstport/bytes -n 10
    nf_ms=$(awk -v s="$secs" 'BEGIN { print s * 1000 }')
    log "whole period, four top-10 tables: nfdump $nf_ms ms (peak $((peak_kb / 1024)) MB); ratios store/nfdump: SQLite $(ratio "${whole_ms[sqlite]}" "$nf_ms"), ClickHouse one server $(ratio "${whole_ms[single]}" "$nf_ms"), two shards $(ratio "${whole_ms[sharded]}" "$nf_ms")"
    rm -rf "$data/nfdump"
  else
    log "nfdump: skipped, nfpcapd or nfdump is not installed"
  fi
  rm -f "$sqlite"
  sql "DROP DATABASE single_$n" && sql "DROP DATABASE sharded_$n" && sql "DROP DATABASE time_first_$n"
  curl -sS "http://127.0.0.1:$port_b/" --data-binary "DROP DATABASE sharded_$n"
done
echo "results: $out"
