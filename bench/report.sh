#!/usr/bin/env bash
# Benchmarks the whole report: tabulon answering requests over installation roots whose
# flow stores hold 1 and 10 million generated flows. Prints the time and peak memory of
# each run (/usr/bin/time -v) and checks with the flow store's own benchmark
# (flowstore-bench) that the stores' query plans use their indexes for narrowed requests.
#
#   bench/report.sh [BUILD_DIR]      (default build-release: Release, -DQX_BENCH=ON)
# Environment: REPORT_BENCH_SIZES  flow counts (default "1000000 10000000")
#              FLOWSTORE_BENCH_KEEP=1 keep the generated stores (shared with
#                                   bench/report-store.sh, which names them alike)
set -euo pipefail
source "$(dirname "$0")/lib/flow_store.sh"
build=${1:-build-release}
sizes=${REPORT_BENCH_SIZES:-"1000000 10000000"}
start=20261130000000  # a Monday; the second day is a full working day
data="$build/bench-data"
results="$build/bench-results"
install_root="$build/install-root"
for tool in "$build/bin/flowgen" "$build/bin/tabulon" "$build/bin/flowstore-bench" \
            "$install_root/cgi-bin/Tabulon.exe"; do
  if [ ! -x "$tool" ]; then
    echo "report: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
mkdir -p "$data" "$results"
out="$results/report.txt"
: > "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

request() {  # request FROM TO [KEY=VALUE...]
  local q="report_name=poly_view&period_from=$1&period_to=$2" pair
  shift 2
  for pair in "$@"; do q+="&$pair"; done
  printf '%s' "$q"
}
day1=20261201000000 day2=20261202000000 open=22220101000000
names=("whole week" "one day" "one day, eth1 tcp https" "whole week, source 10.1.0.9"
       "one day, source host ws-00*")
queries=("$(request "$start" "$open")" "$(request "$day1" "$day2")"
         "$(request "$day1" "$day2" adapter_name=eth1 protocol=tcp service=https)"
         "$(request "$start" "$open" source_address_mask=10.1.0.9)"
         "$(request "$day1" "$day2" source_host_mask=ws-00%2A)")

status=0
for n in $sizes; do
  store="$data/flows-$n.sqlite"
  {
    echo "== $n flows"
    ensure_flow_store "$build/bin/flowgen" "$store" "$n" "$start"
    root="$work/root-$n"
    cp -a "$install_root" "$root"
    rm -f "$root"/data/*
    ln -s "$(cd "$(dirname "$store")" && pwd)/$(basename "$store")" "$root/data/flows.db"
    for i in "${!queries[@]}"; do
      FLOWTALLY_ROOT=$root /usr/bin/time -v "$root/cgi-bin/Tabulon.exe" "${queries[$i]}" \
        > /dev/null 2> "$work/time.txt" || { echo "tabulon failed:"; cat "$work/time.txt"; status=1; }
      elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
      peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
      user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
      printf '  %-32s %10s elapsed  %6s s user  peak %7s KB\n' "${names[$i]}" "$elapsed" "$user" "$peak"
    done
    rows=$(sed -n '/<table id="source-hosts">/,/<\/table>/p' "$root/output/poly_view.html" | grep -c '^<tr class="n\?e"' || true)
    echo "  last page: $rows source host rows"
  } 2>&1 | tee -a "$out"
  # Query plans: the flow store's benchmark fails when a narrowed request is read without
  # an index; only its plan lines and verdict are kept here.
  set +e
  "$build/bin/flowstore-bench" "$store" "$start" > "$work/plans.txt" 2>&1
  rc=$?
  set -e
  grep -E '^\S|plan:|ERROR' "$work/plans.txt" | grep -vi ' ms' | tee -a "$out" || true
  [ "$rc" -eq 0 ] || { echo "query plan check FAILED" | tee -a "$out"; status=1; }
  drop_flow_store "$store"
done
echo "results: $out"
exit $status
