#!/usr/bin/env bash
# Imports one generated capture with flowimport (default mode) and with nfpcapd, in turn,
# per size: wall, user and system time and peak memory of each (/usr/bin/time -v), the ratio
# flowimport/nfpcapd, and the flows each stored (flowimport's closing line, nfdump -I). The
# pipeline alone (import-pipeline: reading, decoding, assembling, naming, no store) is timed
# beside them, so that the store's share shows. The captures are those of bench/report.sh
# (bench/lib/capture.sh): an office's week and a site's Internet link, whose flows are short
# (2.3 packets on average against about 9 in the office capture).
#
#   bench/import.sh [BUILD_DIR]      (default build-release: Release, -DQX_BENCH=ON)
# Environment: IMPORT_BENCH_SIZES  flow counts (default "1000000 10000000"); a capture takes
#                                  about 630 bytes a flow (office) or 150 (internet)
#              BENCH_PROFILES      traffic profiles (default "office internet")
#              IMPORT_BENCH_KEEP=1 (or FLOWSTORE_BENCH_KEEP=1, as bench/report.sh) keep the
#                                  generated captures and reuse them on the next run
set -euo pipefail
FLOWSTORE_BENCH_KEEP=${IMPORT_BENCH_KEEP:-${FLOWSTORE_BENCH_KEEP:-0}}
source "$(dirname "$0")/lib/capture.sh"
build=${1:-build-release}
sizes=${IMPORT_BENCH_SIZES:-"1000000 10000000"}
data="$build/bench-data"
results="$build/bench-results"
for tool in "$build/bin/flowgen" "$build/bin/flowimport" "$build/bin/import-pipeline"; do
  if [ ! -x "$tool" ]; then
    echo "import: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
for tool in nfpcapd nfdump; do
  command -v "$tool" > /dev/null ||
    { echo "import: $tool is not installed (Debian package nfdump; scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$data" "$results"
out="$results/import.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

calc() { awk "BEGIN { print $1 }"; }
# timed NAME COMMAND...: runs COMMAND under /usr/bin/time -v, its output in $work/NAME.out;
# sets wall, user, sys (seconds) and peak (MB).
timed() {
  local name=$1
  shift
  /usr/bin/time -v "$@" > "$work/$name.out" 2> "$work/$name.time" ||
    { echo "$name failed:"; cat "$work/$name.out" "$work/$name.time"; return 1; }
  local clock
  clock=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$name.time")
  wall=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<< "$clock")
  user=$(sed -n 's/.*User time (seconds): //p' "$work/$name.time")
  sys=$(sed -n 's/.*System time (seconds): //p' "$work/$name.time")
  peak=$(( $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time") / 1024 ))
}
row() {  # row NAME FLOWS
  printf '  %-16s %9.2f s wall %8.2f s user %7.2f s sys  peak %5d MB  %10s flows\n' \
    "$1" "$wall" "$user" "$sys" "$peak" "$2"
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
flags=$(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'avx2|avx512bw|avx512vbmi|avx512_vbmi2' |
  sort -u | paste -sd ' ')
echo "cpu: $cpu ($(nproc) cores; ${flags:-no avx2})" | tee "$out"
status=0
for profile in $bench_profiles; do
for n in $sizes; do
  capture=$(capture_path "$data" "$profile" "$n")
  {
    echo "== $profile, $n flows"
    ensure_capture "$build/bin/flowgen" "$capture" "$profile" "$n"

    timed pipeline "$build/bin/import-pipeline" "$capture"
    row "pipeline alone" "$(sed -n 's/.*skipped, \([0-9]*\) flows.*/\1/p' "$work/pipeline.out")"
    pipeline_wall=$wall pipeline_cpu=$(calc "$user + $sys")

    rm -f "$work/flows.db"*
    timed flowimport "$build/bin/flowimport" "$work/flows.db" "$capture"
    row "flowimport" "$(sed -n 's/.*skipped, \([0-9]*\) flows.*/\1/p' "$work/flowimport.out")"
    import_wall=$wall import_peak=$peak import_cpu=$(calc "$user + $sys")
    rm -f "$work/flows.db"*

    mkdir -p "$work/nfpcapd"
    timed nfpcapd nfpcapd -r "$capture" -l "$work/nfpcapd"
    row "nfpcapd" "$(nfdump -R "$work/nfpcapd" -I 2> /dev/null | sed -n 's/^Flows: //p')"
    rm -rf "$work/nfpcapd"

    # CPU time (user + system) as well: on a shared machine wall time also counts the others.
    nf_cpu=$(calc "$user + $sys")
    printf '  ratio flowimport/nfpcapd: %.2f wall, %.2f cpu (pipeline alone: %.2f wall, %.2f cpu); peak memory %d / %d MB\n' \
      "$(calc "$import_wall / $wall")" "$(calc "$import_cpu / $nf_cpu")" \
      "$(calc "$pipeline_wall / $wall")" "$(calc "$pipeline_cpu / $nf_cpu")" "$import_peak" "$peak"
  } 2>&1 | tee -a "$out" || status=1
  drop_capture "$capture"
done
done
echo "results: $out"
exit $status
