#!/usr/bin/env bash
# Starts two private ClickHouse servers (B, then A, which also knows the cluster "shards" of
# A and B), runs a command with CLICKHOUSE_A and CLICKHOUSE_B set to their "127.0.0.1:PORT",
# and stops both servers however the command ends.
#
# usage: run_store_test.sh WORK_DIR COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: run_store_test.sh WORK_DIR COMMAND...}
shift
if [ ! -x "${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}" ]; then
  echo "clickhouse-server is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap '"$here/clickhouse_server.sh" stop "$work/a"; "$here/clickhouse_server.sh" stop "$work/b"' EXIT
port_b=$("$here/clickhouse_server.sh" start "$work/b")
port_a=$("$here/clickhouse_server.sh" start "$work/a" self "$work/b")
export CLICKHOUSE_A=127.0.0.1:$port_a CLICKHOUSE_B=127.0.0.1:$port_b
export CLICKHOUSE_DIR_A=$work/a CLICKHOUSE_DIR_B=$work/b
"$@"
