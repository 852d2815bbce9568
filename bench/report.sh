#!/usr/bin/env bash
# The report against nfdump, the tool a network administrator would use instead: the same
# generated capture goes into a flow store (flowimport) and into nfdump files (nfpcapd, five-
# minute files as nfcapd writes them), then the report (cgi-bin/Tabulon.exe, the whole page)
# and `nfdump -s srcip/bytes -s dstip/bytes -s proto/bytes -s dstport/bytes -n 10` answer the
# same requests in turn, with nfdump's filter and time window for the report's filters and
# period. Each pair runs three times; the table gives the medians of wall time and of CPU time
# (user + system), the peak resident memory, and the ratios project / nfdump (below 1: the
# report is faster). CPU time is the steadier figure on a shared machine.
#
# Two traffic profiles (bench/lib/capture.sh): the office's week, and a site's Internet link,
# whose many distinct hosts make a report's totals about as many as its flows (1 million flows
# last about an hour there, 10 million about ten). The Internet link's capture is imported with
# its hosts file, so that a host-name mask (the servers' names) has an address range for nfdump.
#
#   bench/report.sh [BUILD_DIR]      (default build-release: Release, -DQX_BENCH=ON)
# Environment: REPORT_BENCH_SIZES    flow counts (default "1000000 10000000")
#              BENCH_PROFILES        traffic profiles (default "office internet")
#              FLOWSTORE_BENCH_KEEP=1 keep the captures, stores and nfdump files for the next run
set -euo pipefail
source "$(dirname "$0")/lib/capture.sh"
build=${1:-build-release}
sizes=${REPORT_BENCH_SIZES:-"1000000 10000000"}
start=$bench_start
data="$build/bench-data"
results="$build/bench-results"
install_root="$build/install-root"
for tool in "$build/bin/flowgen" "$build/bin/flowimport" "$install_root/cgi-bin/Tabulon.exe"; do
  if [ ! -x "$tool" ]; then
    echo "report: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
for tool in nfpcapd nfdump; do
  command -v "$tool" > /dev/null || { echo "report: $tool is missing (Debian package nfdump)" >&2; exit 1; }
done
export TZ=UTC  # the capture's times, the store's wall clock and nfdump's -t all in one zone
mkdir -p "$data" "$results"
out="$results/report.txt"
: > "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${FLOWSTORE_BENCH_KEEP:-0}

flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
        grep -xE 'avx2|avx512bw|avx512vbmi|avx512_vbmi2|vpclmulqdq' | tr '\n' ' ' || true)
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; flags: $flags" | tee -a "$out"

# timed NAME COMMAND...: one run; appends "wall cpu peak" to $work/NAME.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
    { echo "$name failed:"; cat "$work/err"; return 1; }
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time" >> "$work/$name"
}

# median NAME COLUMN: the median of a column of $work/NAME (1 wall, 2 cpu, 3 peak KB).
median() { cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

tabulon_request() {  # FROM TO [KEY=VALUE...]
  local q="report_name=poly_view&period_from=$1&period_to=$2" pair
  shift 2
  for pair in "$@"; do q+="&$pair"; done
  printf '%s' "$q"
}
open=22220101000000

# requests_for PROFILE COUNT: fills names, requests (the report's), windows and filters
# (nfdump's -t and filter for the same flows).
requests_for() {
  local profile=$1 n=$2
  if [ "$profile" = office ]; then
    # The last request names hosts and has edges inside days: it reads the hour blocks of all
    # its days and hours, and single flows at its edges.
    names=("whole period" "tcp + https" "one day" "subnet, 09:30+2d")
    requests=("$(tabulon_request "$start" "$open")"
              "$(tabulon_request "$start" "$open" protocol=tcp service=443)"
              "$(tabulon_request 20261201000000 20261202000000)"
              "$(tabulon_request 20261201093000 20261203171500 source_address_mask=10.1.0.%2A)")
    windows=("" "" "2026/12/01.00:00:00-2026/12/01.23:59:59" "2026/12/01.09:30:00-2026/12/03.17:14:59")
    filters=("" "proto tcp and dst port 443" "" "src net 10.1.0.0/24")
    return
  fi
  # About 280 flows a second: the middle 70 % of the capture's time, edges on 5 seconds.
  local span=$((n / 280)) from to last
  from=$(stamp_after $((span * 15 / 100 / 5 * 5)))
  to=$(stamp_after $((span * 85 / 100 / 5 * 5)))
  last=$(stamp_after $((span * 85 / 100 / 5 * 5 - 1)))  # nfdump's window ends inclusive
  names=("whole period" "tcp + https" "a /24 of sources" "host-name mask" "edges in hours")
  requests=("$(tabulon_request "$start" "$open")"
            "$(tabulon_request "$start" "$open" protocol=tcp service=443)"
            "$(tabulon_request "$start" "$open" source_address_mask=10.16.3.%2A)"
            "$(tabulon_request "$start" "$open" dest_host_mask=srv-%2A)"
            "$(tabulon_request "$from" "$to")")
  windows=("" "" "" "" "$(nfdump_time "$from")-$(nfdump_time "$last")")
  filters=("" "proto tcp and dst port 443" "src net 10.16.3.0/24" "dst net 10.0.0.0/24" "")
}

status=0
for profile in $bench_profiles; do
for n in $sizes; do
  capture=$(capture_path "$data" "$profile" "$n")
  store="$data/$profile-$n.flows.db" nfdir="$data/nfdump-$profile-$n"
  echo "== $profile, $n flows" | tee -a "$out"
  ensure_capture "$build/bin/flowgen" "$capture" "$profile" "$n" | tee -a "$out"
  hosts=()
  [ "$profile" = office ] || hosts=(--hosts "$capture.hosts")
  if [ "$keep" != 1 ] || [ ! -f "$store" ]; then
    rm -f "$store" "$store-wal" "$store-shm"
    "$build/bin/flowimport" --utc "${hosts[@]}" "$store" "$capture" > /dev/null
  fi
  if [ "$keep" != 1 ] || [ ! -d "$nfdir" ]; then
    rm -rf "$nfdir" && mkdir -p "$nfdir"
    nfpcapd -r "$capture" -l "$nfdir" > /dev/null 2>&1
  fi
  echo "  flows: $(sqlite3 "$store" 'SELECT COUNT(*) FROM flow_rows') in the store," \
       "$(nfdump -R "$nfdir" -I | sed -n 's/^Flows: //p') in nfdump's files" | tee -a "$out"
  root="$work/root-$profile-$n"
  cp -a "$install_root" "$root"
  rm -f "$root"/data/*
  ln -s "$(cd "$(dirname "$store")" && pwd)/$(basename "$store")" "$root/data/flows.db"
  printf '  %-17s %21s %21s %17s %13s\n' request "wall s report/nfdump" "cpu s report/nfdump" \
         "peak MB rep/nfd" "ratio wall/cpu" | tee -a "$out"
  requests_for "$profile" "$n"
  for i in "${!names[@]}"; do
    rm -f "$work/report" "$work/nfdump"
    nf_args=(-R "$nfdir" -q -s srcip/bytes -s dstip/bytes -s proto/bytes -s dstport/bytes -n 10)
    [ -n "${windows[$i]}" ] && nf_args+=(-t "${windows[$i]}")
    [ -n "${filters[$i]}" ] && nf_args+=("${filters[$i]}")
    for _ in 1 2 3; do
      FLOWTALLY_ROOT=$root timed report "$root/cgi-bin/Tabulon.exe" "${requests[$i]}" || status=1
      timed nfdump nfdump "${nf_args[@]}" || status=1
    done
    [ "$status" = 0 ] || break
    rw=$(median report 1) rc=$(median report 2) rp=$(median report 3)
    nw=$(median nfdump 1) nc=$(median nfdump 2) np=$(median nfdump 3)
    printf '  %-17s %10s / %-10s %10s / %-10s %8s / %-6s %6s / %s\n' "${names[$i]}" "$rw" "$nw" \
           "$rc" "$nc" "$((rp / 1024))" "$((np / 1024))" "$(ratio "$rw" "$nw")" \
           "$(ratio "$rc" "$nc")" | tee -a "$out"
  done
  rows=$(sed -n '/<table id="source-hosts">/,/<\/table>/p' "$root/output/poly_view.html" |
         grep -c '^<tr class="n\?e"' || true)
  echo "  last page: $rows source host rows" | tee -a "$out"
  [ "$rows" -gt 0 ] || status=1
  rm -rf "$root"
  if [ "$keep" != 1 ]; then
    rm -rf "$store" "$store-wal" "$store-shm" "$nfdir"
  fi
  drop_capture "$capture"
done
done
echo "results: $out"
exit $status
