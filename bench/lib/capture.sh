# Sourced by the benchmarks that compare with nfdump's tools (report.sh, import.sh): one
# generated capture per traffic profile and size, shared between them, with the hosts file of
# the generated names beside it.
#   office    a week of an office network (flowgen's default): a few hundred named hosts
#   internet  a site's Internet link: about 280 flows a second, 104,000 distinct hosts and
#             more, so a report's totals are about as many as its flows
# BENCH_PROFILES chooses the profiles (default "office internet"); FLOWSTORE_BENCH_KEEP=1
# keeps the captures and reuses them on the next run.

bench_profiles=${BENCH_PROFILES:-"office internet"}
bench_start=20261130000000  # a Monday; the office's second day is a full working day

# capture_path DATA PROFILE COUNT: where the capture of that profile and size lives.
capture_path() { echo "$1/$2-$3.pcap"; }

# ensure_capture FLOWGEN CAPTURE PROFILE COUNT: writes CAPTURE and CAPTURE.hosts unless they
# exist and are to be kept; prints what it did. Exit status of flowgen.
ensure_capture() {
  local flowgen=$1 capture=$2 profile=$3 count=$4 days=()
  if [ -f "$capture" ] && [ -f "$capture.hosts" ] && [ "${FLOWSTORE_BENCH_KEEP:-0}" = 1 ]; then
    echo "  capture: reusing $capture"
    return 0
  fi
  rm -f "$capture" "$capture.hosts"
  [ "$profile" = office ] && days=(--days 7)
  local began=$SECONDS
  "$flowgen" --profile "$profile" --records "$count" "${days[@]}" --start "$bench_start" \
    --pcap "$capture" --hosts-file "$capture.hosts" > /dev/null || return
  echo "  capture: $capture, $(( $(stat -c %s "$capture") / 1048576 )) MB, written in" \
       "$((SECONDS - began)) s"
}

# drop_capture CAPTURE: removes the capture and its hosts file unless they are to be kept.
drop_capture() {
  [ "${FLOWSTORE_BENCH_KEEP:-0}" = 1 ] || rm -f "$1" "$1.hosts"
}

# stamp_after SECONDS: the stamp YYYYMMDDHHNNSS that many seconds after the start (UTC).
stamp_after() {
  date -u -d "@$(( $(date -u -d "${bench_start:0:8} ${bench_start:8:2}:${bench_start:10:2}" +%s) + $1 ))" +%Y%m%d%H%M%S
}

# nfdump_time STAMP: the same moment as nfdump's -t writes it (YYYY/MM/DD.hh:mm:ss).
nfdump_time() {
  local s=$1
  echo "${s:0:4}/${s:4:2}/${s:6:2}.${s:8:2}:${s:10:2}:${s:12:2}"
}
