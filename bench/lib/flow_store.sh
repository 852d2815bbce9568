# Sourced by the report benchmarks: one generated flow store per size, shared between them.
# FLOWSTORE_BENCH_KEEP=1 keeps the stores and reuses them on the next run.

# ensure_flow_store FLOWGEN STORE COUNT START: generates STORE with COUNT flows over seven
# days from START, unless it exists and is to be kept; prints the time, peak and size.
ensure_flow_store() {
  local flowgen=$1 store=$2 count=$3 start=$4
  if [ -f "$store" ] && [ "${FLOWSTORE_BENCH_KEEP:-0}" = 1 ]; then
    echo "store: reusing $store"
  else
    rm -f "$store" "$store-journal"
    /usr/bin/time -f "generate: %e s elapsed, %U s user, peak %M KB" \
      "$flowgen" --records "$count" --days 7 --start "$start" "$store" 2>&1
  fi
  echo "store size: $(du -m "$store" | cut -f1) MB"
}

# drop_flow_store STORE: removes STORE unless the stores are to be kept.
drop_flow_store() {
  [ "${FLOWSTORE_BENCH_KEEP:-0}" = 1 ] || rm -f "$1"
}
