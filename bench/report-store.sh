#!/usr/bin/env bash
# Benchmarks the flow store behind the report: generates stores of 1 and 10
# million flows with flowgen, then runs typical report requests against each
# with flowstore-bench. Prints time and peak memory of both steps, the time of
# each request (its four aggregates).
#
#   bench/report-store.sh [BUILD_DIR]     (default build-release, a Release build
#                                          configured with -DQX_BENCH=ON)
# Environment: FLOWSTORE_BENCH_SIZES  flow counts (default "1000000 10000000")
#              FLOWSTORE_BENCH_KEEP=1 keep the generated stores and reuse them
set -euo pipefail
source "$(dirname "$0")/lib/flow_store.sh"

build=${1:-build-release}
sizes=${FLOWSTORE_BENCH_SIZES:-"1000000 10000000"}
start=20261130000000  # a Monday: the second day is a full working day
data="$build/bench-data"
results="$build/bench-results"
flowgen="$build/bin/flowgen"
bench="$build/bin/flowstore-bench"

for tool in "$flowgen" "$bench"; do
  if [ ! -x "$tool" ]; then
    echo "report-store: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
mkdir -p "$data" "$results"
report="$results/report-store.txt"
: > "$report"

status=0
for n in $sizes; do
  store="$data/flows-$n.sqlite"
  {
    echo "== $n flows"
    ensure_flow_store "$flowgen" "$store" "$n" "$start"
  } | tee -a "$report"
  set +e
  /usr/bin/time -f "requests: %e s elapsed, %U s user, peak %M KB" \
    "$bench" "$store" "$start" 2>&1 | tee -a "$report"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" -eq 0 ] || status=1
  drop_flow_store "$store"
done
echo "results: $report"
exit $status
