#!/usr/bin/env bash
# flowcollect on a ClickHouse store whose server stops answering (SIGSTOP): SIGTERM still
# ends the collector, within the writer's waits, with status 0 and the flows it held in its
# journal; once a server runs on the same data again, the next start stores the journal, and
# the store holds every flow sent exactly once. The server is private (127.0.0.1, free ports)
# and stopped however the test ends.
#
# usage: clickhouse_outage_test.sh WORK_DIR FLOWCOLLECT EXPORT_SENDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server_script=$here/../clickhouse/clickhouse_server.sh
dir=${1:?usage: clickhouse_outage_test.sh WORK_DIR FLOWCOLLECT EXPORT_SENDER}
flowcollect=${2:?}
sender=${3:?}
server=${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}
if [ ! -x "$server" ]; then
  echo "clickhouse-server is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -f "$dir/server/pid" ] && kill -CONT "$(cat "$dir/server/pid")" 2>/dev/null
  "$server_script" stop "$dir/server"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check ID EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}
count() {  # LOG LABEL: the number before LABEL in the last counts line
  grep ' flows stored; dropped: ' "$1" | tail -n 1 | grep -o "[0-9]* $2" | head -n 1 | cut -d' ' -f1
}
start_collector() {  # LOG
  "$flowcollect" --listen 127.0.0.1:0 --utc --journal "$work/flows.journal" "$store" 2> "$1" &
  pid=$!
  port=
  for _ in $(seq 200); do
    port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$1")
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL start: $(cat "$1")"
  exit 1
}
rows() {
  curl -sf "http://127.0.0.1:$http/" --data-binary "SELECT SUM(packets) FROM collect.flows"
}

http=$("$server_script" start "$dir/server") || exit 1
store=clickhouse://127.0.0.1:$http/collect

start_collector "$work/first.log"
"$sender" v5 "$port" 10 100
for _ in $(seq 100); do
  kill -USR1 "$pid"; sleep 0.2
  [ "$(count "$work/first.log" "flows stored")" = 100 ] && break
done
check stored.before 300 "$(rows)"

kill -STOP "$(cat "$dir/server/pid")"
"$sender" v5 "$port" 10 100 300
sleep 4  # past the pairing wait: the writer is inside a request that is not answered
started=$(date +%s)
kill -TERM "$pid"
wait "$pid"
check stop.exit 0 $?
pid=
took=$(($(date +%s) - started))
check stop.in.time 1 "$([ "$took" -le 30 ] && echo 1)"
check stop.journaled 100 "$(count "$work/first.log" "flows journaled")"
# Said whether the request timed out or the collector gave up waiting for it.
check stop.said 1 "$(grep -c "^flowcollect: 100 flows the store did not take are in the journal $work/flows.journal$" "$work/first.log")"

# The stopped server does not come back; another runs on its data.
server_pid=$(cat "$dir/server/pid")
kill -KILL "$server_pid"
kill -CONT "$server_pid" 2>/dev/null
while kill -0 "$server_pid" 2>/dev/null; do sleep 0.1; done
(cd "$dir/server" && exec setsid "$server" --config-file="$dir/server/config.xml" \
  > "$dir/server/log/stdout.log" 2>&1 < /dev/null) &
echo $! > "$dir/server/pid"
for _ in $(seq 600); do curl -sf "http://127.0.0.1:$http/ping" > /dev/null && break; sleep 0.1; done

start_collector "$work/second.log"
for _ in $(seq 100); do
  grep -q '^flowcollect: 100 flows of the journal ' "$work/second.log" && break
  sleep 0.2
done
kill -TERM "$pid"
wait "$pid"
check second.exit 0 $?
pid=
check journal.stored 1 "$(grep -c "^flowcollect: 100 flows of the journal $work/flows.journal stored$" "$work/second.log")"
check stored.all 600 "$(rows)"
check journal.removed no "$([ -e "$work/flows.journal" ] && echo yes || echo no)"

if [ "$failures" -ne 0 ]; then
  for log in "$work"/*.log; do echo "== $log"; tail -n 8 "$log"; done
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
