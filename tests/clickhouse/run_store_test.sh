#!/usr/bin/env bash
# Starts two private ClickHouse servers (B, then A, which also knows the cluster "shards" of
# A and B), runs a command with CLICKHOUSE_A and CLICKHOUSE_B set to their "127.0.0.1:PORT",
# CLICKHOUSE_DIR_A and CLICKHOUSE_DIR_B to their folders and CLICKHOUSE_SCRIPT to
# clickhouse_server.sh, and stops both servers however the command ends.
#
# usage: run_store_test.sh [--if-installed] WORK_DIR COMMAND...
#   --if-installed: without clickhouse-server, run the command without servers (it then tests
#                   the other back ends only) instead of failing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
optional=0
if [ "${1:-}" = --if-installed ]; then
  optional=1
  shift
fi
work=${1:?usage: run_store_test.sh [--if-installed] WORK_DIR COMMAND...}
shift
if [ ! -x "${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}" ]; then
  if [ "$optional" = 1 ]; then
    echo "clickhouse-server is not installed: the ClickHouse store is not tested" >&2
    exec "$@"
  fi
  echo "clickhouse-server is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap '"$here/clickhouse_server.sh" stop "$work/a"; "$here/clickhouse_server.sh" stop "$work/b"' EXIT
port_b=$("$here/clickhouse_server.sh" start "$work/b")
port_a=$("$here/clickhouse_server.sh" start "$work/a" self "$work/b")
export CLICKHOUSE_A=127.0.0.1:$port_a CLICKHOUSE_B=127.0.0.1:$port_b
export CLICKHOUSE_DIR_A=$work/a CLICKHOUSE_DIR_B=$work/b CLICKHOUSE_SCRIPT=$here/clickhouse_server.sh
"$@"
