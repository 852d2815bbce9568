#!/usr/bin/env bash
# flowcollect when things around it fail, with counts that add up to what was sent:
#   stalled    the collector stopped (SIGSTOP) under load: the kernel's drops are counted,
#              and the exporter's sequence numbers show the same records missing
#   unwritable a store the collector's user cannot write ends it at start-up, status 1
#   locked     another writer holds the store: the flows are held and stored after
#   journal    the store is still locked at SIGTERM: the flows go to the journal, status 0,
#              and the next start stores them
#   full       the store's disk is full (a small tmpfs; needs root): nothing lost once there
#              is room again
#
# usage: outage_test.sh FLOWCOLLECT EXPORT_SENDER
set -uo pipefail
flowcollect=${1:?usage: outage_test.sh FLOWCOLLECT EXPORT_SENDER}
sender=${2:?}
work=$(mktemp -d)
chmod 755 "$work"
pids=()
mounted=
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted"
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

# Starts flowcollect on a free port with STORE, LOG and more options; sets pid and port.
start_collector() {
  local store=$1 log=$2
  shift 2
  "$flowcollect" --listen 127.0.0.1:0 --utc "$@" "$store" 2> "$log" &
  pid=$!
  pids+=("$pid")
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^flowcollect: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL start: $(cat "$log")"
  failures=$((failures + 1))
  return 1
}
# Stops it with SIGTERM; its status in stopped.
stop_collector() {
  kill -TERM "$pid"
  wait "$pid"
  stopped=$?
}
# The number before LABEL in the last counts line of LOG ("N datagrams", "N bad time", ...).
count() {
  grep ' flows stored; dropped: ' "$1" | tail -n 1 | grep -o "[0-9]* $2" | head -n 1 | cut -d' ' -f1
}
# Asks for the counts and waits until LABEL's count is at least N.
wait_count() {  # LOG LABEL N
  for _ in $(seq 150); do
    kill -USR1 "$pid"
    sleep 0.2
    [ "$(count "$1" "$2")" -ge "$3" ] 2>/dev/null && return 0
  done
  return 1
}
sum_packets() { sqlite3 "$1" "SELECT COALESCE(SUM(packets), 0) FROM flows"; }
# Holds a write transaction on STORE for SECONDS, in the background; waits until it holds it.
lock_store() {
  python3 - "$1" "$2" > "$work/lock.out" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")
PY
  locker=$!
  pids+=("$locker")
  for _ in $(seq 100); do grep -q locked "$work/lock.out" && return 0; sleep 0.1; done
  echo "FAIL lock: the store could not be locked"
  failures=$((failures + 1))
}

# stalled: 40000 datagrams of 30 records while the collector is stopped, then one more after
# it went on, whose sequence number shows every record the kernel dropped.
if start_collector "$work/stalled.db" "$work/stalled.log"; then
  kill -STOP "$pid"
  "$sender" v5 "$port" 40000 100
  kill -CONT "$pid"
  wait_count "$work/stalled.log" "flow records received" 1 > /dev/null
  for _ in $(seq 100); do  # until everything the kernel kept is read
    before=$(count "$work/stalled.log" datagrams)
    kill -USR1 "$pid"; sleep 0.5
    [ "$(count "$work/stalled.log" datagrams)" = "$before" ] && break
  done
  "$sender" v5 "$port" 1 100 $((40000 * 30))
  sleep 0.5
  stop_collector
  check stalled.exit 0 "$stopped"
  received=$(count "$work/stalled.log" datagrams)
  dropped=$(count "$work/stalled.log" "socket buffer full")
  check stalled.datagrams 40001 $((received + dropped))
  check stalled.dropped.some 1 "$([ "$dropped" -gt 0 ] && echo 1)"
  check stalled.records $((30 * received)) "$(count "$work/stalled.log" "flow records received")"
  check stalled.sequence $((30 * dropped)) "$(count "$work/stalled.log" "records,")"
  check stalled.stored $((30 * received)) "$(sum_packets "$work/stalled.db")"
fi

# unwritable: a store the collector's user may not write. As root the collector runs as
# nobody (the unit's user is no more); otherwise the file is made read-only.
if start_collector "$work/unwritable.db" "$work/unwritable.log"; then
  stop_collector
  if [ "$(id -u)" -eq 0 ]; then
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    user=nobody
  else
    run_as=()
    chmod 444 "$work/unwritable.db"
    user=$(id -un)
  fi
  "${run_as[@]}" "$flowcollect" --listen 127.0.0.1:0 "$work/unwritable.db" 2> "$work/unwritable.log"
  check unwritable.exit 1 $?
  check unwritable.message "flowcollect: cannot write the flow store $work/unwritable.db: $work/unwritable.db: Permission denied (running as $user)" \
    "$(cat "$work/unwritable.log")"
fi

# locked: another writer holds the store for 12 s while 100 datagrams come: longer than
# SQLite waits for a lock by itself.
if start_collector "$work/locked.db" "$work/locked.log"; then
  lock_store "$work/locked.db" 12
  "$sender" v5 "$port" 100 300
  wait "$locker"
  wait_count "$work/locked.log" "flows stored" 1 || check locked.stored.late 1 0
  sleep 1.5
  stop_collector
  check locked.exit 0 "$stopped"
  check locked.stored 3000 "$(sum_packets "$work/locked.db")"
  check locked.failed.some 1 "$([ "$(count "$work/locked.log" "failed store writes")" -gt 0 ] && echo 1)"
  check locked.lost "0 0" "$(count "$work/locked.log" "queue full") $(count "$work/locked.log" "not stored")"
fi

# journal: still locked at SIGTERM, the held flows (100 conversations) go to the journal
# beside the store; the next start stores them and removes it.
if start_collector "$work/journal.db" "$work/journal.log"; then
  lock_store "$work/journal.db" 40
  "$sender" v5 "$port" 50 100
  sleep 3  # past the pairing wait: the flows are held by the writer
  stop_collector
  check journal.exit 0 "$stopped"
  check journal.journaled 100 "$(count "$work/journal.log" "flows journaled")"
  check journal.lines 100 "$(grep -vc '^#' "$work/journal.db.journal")"
  kill "$locker"; wait "$locker" 2>/dev/null
  if start_collector "$work/journal.db" "$work/journal2.log"; then
    sleep 1.5
    stop_collector
    check journal.replayed 1 "$(grep -c "^flowcollect: 100 flows of the journal $work/journal.db.journal stored$" "$work/journal2.log")"
    check journal.stored 1500 "$(sum_packets "$work/journal.db")"
    check journal.removed no "$([ -e "$work/journal.db.journal" ] && echo yes || echo no)"
  fi
fi

# full: the store on a 2 MB tmpfs filled to the last byte while flows come; room again, and
# every flow is stored.
if [ "$(id -u)" -eq 0 ] && mkdir "$work/small" && mount -t tmpfs -o size=2m tmpfs "$work/small"; then
  mounted=$work/small
  if start_collector "$work/small/flows.db" "$work/full.log"; then
    dd if=/dev/zero of="$work/small/filler" bs=64k 2> /dev/null
    "$sender" v5 "$port" 200 2000
    wait_count "$work/full.log" "failed store writes" 1 || check full.failed 1 0
    rm "$work/small/filler"
    wait_count "$work/full.log" "flows stored" 2000 || check full.stored.late 1 0
    stop_collector
    check full.exit 0 "$stopped"
    check full.stored 6000 "$(sum_packets "$work/small/flows.db")"
    check full.lost "0 0" "$(count "$work/full.log" "queue full") $(count "$work/full.log" "not stored")"
  fi
else
  echo "full: skipped (a small tmpfs needs root)"
fi

if [ "$failures" -ne 0 ]; then
  for log in "$work"/*.log; do echo "== $log"; tail -n 5 "$log"; done
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
