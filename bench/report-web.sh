#!/usr/bin/env bash
# Requests per second of the report over a 1-million-flow store, with 1, 4 and 16 clients at
# once: through the installation's own web server (bin/serve, lighttpd on a free loopback
# port), and running cgi-bin/Tabulon.exe directly. Requests of one root run one at a time (the
# request lock); the same direct runs against one root copy per client show what that
# serialisation costs, and request-lock-bench what the lock itself costs when no request
# waits. The installation is a `cmake --install` of the release build.
#
#   bench/report-web.sh [BUILD_DIR]   (default build-release: Release, -DQX_BENCH=ON)
# Environment: REPORT_WEB_FLOWS     flows in the store (default 1000000)
#              REPORT_WEB_REQUESTS  requests per measurement (default 48)
#              FLOWSTORE_BENCH_KEEP=1 keep the generated store (shared with the other benches)
set -euo pipefail
source "$(dirname "$0")/lib/flow_store.sh"
build=${1:-build-release}
flows=${REPORT_WEB_FLOWS:-1000000}
requests=${REPORT_WEB_REQUESTS:-48}
clients_list="1 4 16"
start=20261130000000
data="$build/bench-data"
results="$build/bench-results"
for tool in "$build/bin/flowgen" "$build/bin/request-lock-bench"; do
  if [ ! -x "$tool" ]; then
    echo "report-web: $tool is missing; build $build with -DQX_BENCH=ON first" >&2
    exit 1
  fi
done
mkdir -p "$data" "$results"
out="$results/report-web.txt"
: > "$out"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

store="$data/flows-$flows.sqlite"
root=$work/root
{
  echo "== $flows flows, $requests requests per measurement"
  grep -m1 'model name' /proc/cpuinfo
  echo "cores: $(nproc); flags: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
    grep -xE 'avx2|avx512f|avx512vbmi|avx512_vbmi2' | paste -sd ' ')"
  ensure_flow_store "$build/bin/flowgen" "$store" "$flows" "$start"
} 2>&1 | tee -a "$out"
cmake --install "$build" --prefix "$root" > "$work/install.log"
rm -f "$root/data/flows.db"
ln -s "$(cd "$(dirname "$store")" && pwd)/$(basename "$store")" "$root/data/flows.db"
# bin/serve never runs the web server as root: started by root, it runs it as the owner of
# output/, here nobody.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown -R nobody:nogroup "$root/output" "$root/log"
fi

# Four kinds of request, in turn: a whole day, a day narrowed by adapter and protocol, the
# peak hour from one source network, and the whole week of one service.
queries=()
for ((i = 0; i < requests; i++)); do
  case $((i % 4)) in
    0) q="period_from=20261201000000&period_to=20261202000000" ;;
    1) q="period_from=20261202000000&period_to=20261203000000&adapter_name=eth0&protocol=tcp" ;;
    2) q="period_from=20261201100000&period_to=20261201110000&source_address_mask=10.1.0.%2A" ;;
    3) q="period_from=$start&period_to=22220101000000&service=https" ;;
  esac
  queries+=("report_name=poly_view&$q")
done

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.2f", n / s }'; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }

# direct ROOT_PREFIX CLIENTS: runs the requests with CLIENTS at once; ROOT_PREFIX-N is the root
# of client N (all the same root when ROOT_PREFIX names one).
direct() {
  local roots=$1 clients=$2 begin
  begin=$(now)
  for ((c = 0; c < clients; c++)); do
    (
      r=$roots
      [ -d "$roots-$c" ] && r=$roots-$c
      for ((i = c; i < requests; i += clients)); do
        FLOWTALLY_ROOT=$r "$r/cgi-bin/Tabulon.exe" "${queries[i]}" > /dev/null ||
          echo "request $i failed" >&2
      done
    ) &
  done
  wait
  rate "$requests" "$(elapsed "$begin")"
}

listening() { (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
port=$((20000 + RANDOM % 40000))
while listening "$port"; do port=$((20000 + RANDOM % 40000)); done
sed -i "s/^server.port = .*/server.port = $port/" "$root/web/settings.conf"
"$root/bin/serve" > "$work/serve.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do listening "$port" && break; sleep 0.1; done

web() {  # web CLIENTS
  local clients=$1 begin codes
  for ((i = 0; i < requests; i++)); do
    printf 'url = "http://127.0.0.1:%s/cgi-bin/Tabulon.exe?%s"\noutput = "/dev/null"\n' \
      "$port" "${queries[i]}"
  done > "$work/urls"
  begin=$(now)
  codes=$(curl --silent --no-progress-meter --parallel --parallel-immediate \
    --parallel-max "$clients" -w '%{http_code}\n' -K "$work/urls" 2>> "$work/curl.err")
  local seconds
  seconds=$(elapsed "$begin")
  [ "$(printf '%s\n' "$codes" | grep -cx 200)" -eq "$requests" ] ||
    echo "web: not every answer was 200: $(printf '%s\n' "$codes" | sort | uniq -c | paste -sd ' ')" >&2
  rate "$requests" "$seconds"
}

# One root copy per client, sharing the store: what the requests could do without waiting
# for each other.
for ((c = 0; c < 16; c++)); do
  cp -a "$root" "$work/copy-$c"
done

# Warm-up: the store's pages in the cache, the libraries loaded once.
for ((i = 0; i < 4; i++)); do
  FLOWTALLY_ROOT=$root "$root/cgi-bin/Tabulon.exe" "${queries[i]}" > /dev/null
done

{
  printf '%-8s %14s %14s %22s\n' clients "web req/s" "direct req/s" "direct, root per client"
  for clients in $clients_list; do
    printf '%-8s %14s %14s %22s\n' "$clients" "$(web "$clients")" "$(direct "$root" "$clients")" \
      "$(direct "$work/copy" "$clients")"
  done
  "$build/bin/request-lock-bench"
} 2>&1 | tee -a "$out"
drop_flow_store "$store"
echo "results: $out"
