#!/usr/bin/env bash
# Starts or stops a private ClickHouse server for the tests: its configuration, data and log
# live in one folder, it listens on free 127.0.0.1 ports only, and `stop` ends exactly the
# process that `start` began.
#
#   clickhouse_server.sh start DIR [SHARD...]   prints the HTTP port
#   clickhouse_server.sh restart DIR            the same server on its data, as after a crash
#   clickhouse_server.sh stop DIR
#
# A SHARD is the folder of a server started before, or "self": the server then knows the
# cluster "shards" made of them, for Distributed tables. The user "default" has no password;
# "flowtally" has the password "flowtally-secret"; "small" may use 20 MB per query.
set -euo pipefail

server=${CLICKHOUSE_SERVER:-/usr/sbin/clickhouse-server}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir/data" "$dir/tmp" "$dir/log" "$dir/user_files"
  local http tcp inter
  http=$(free_port)
  tcp=$(free_port)
  inter=$(free_port)
  while [ "$tcp" = "$http" ]; do tcp=$(free_port); done
  while [ "$inter" = "$http" ] || [ "$inter" = "$tcp" ]; do inter=$(free_port); done
  echo "$tcp" > "$dir/tcp_port"
  local shards="" port
  for shard in "$@"; do
    if [ "$shard" = self ]; then port=$tcp; else port=$(cat "$shard/tcp_port"); fi
    shards+="<shard><replica><host>127.0.0.1</host><port>$port</port></replica></shard>"
  done
  cat > "$dir/config.xml" <<XML
<yandex>
  <logger><level>warning</level><log>$dir/log/server.log</log><errorlog>$dir/log/error.log</errorlog><console>0</console></logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>$http</http_port>
  <tcp_port>$tcp</tcp_port>
  <interserver_http_port>$inter</interserver_http_port>
  <interserver_http_host>127.0.0.1</interserver_http_host>
  <path>$dir/data/</path>
  <tmp_path>$dir/tmp/</tmp_path>
  <user_files_path>$dir/user_files/</user_files_path>
  <users_config>$dir/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <timezone>UTC</timezone>
  <mark_cache_size>268435456</mark_cache_size>
  <uncompressed_cache_size>268435456</uncompressed_cache_size>
  <max_concurrent_queries>50</max_concurrent_queries>
  <remote_servers><shards>$shards</shards></remote_servers>
</yandex>
XML
  cat > "$dir/users.xml" <<XML
<yandex>
  <profiles>
    <default><max_memory_usage>4000000000</max_memory_usage></default>
    <small><max_memory_usage>20000000</max_memory_usage></small>
  </profiles>
  <users>
    <default><password></password><networks><ip>127.0.0.1</ip><ip>::1</ip></networks><profile>default</profile><quota>default</quota></default>
    <small><password></password><networks><ip>127.0.0.1</ip><ip>::1</ip></networks><profile>small</profile><quota>default</quota></small>
    <flowtally><password>flowtally-secret</password><networks><ip>127.0.0.1</ip><ip>::1</ip></networks><profile>default</profile><quota>default</quota></flowtally>
  </users>
  <quotas><default></default></quotas>
</yandex>
XML
  echo "$http" > "$dir/http_port"
  launch "$dir"
}

# Runs the server of DIR in the background and waits until it answers.
launch() {
  local dir=$1 http
  http=$(cat "$dir/http_port")
  (cd "$dir" && exec setsid "$server" --config-file="$dir/config.xml" >>"$dir/log/stdout.log" 2>&1 </dev/null) &
  echo $! > "$dir/pid"
  # Up to 60 s for the first start (it creates its system tables).
  for _ in $(seq 600); do
    if curl -sf "http://127.0.0.1:$http/ping" >/dev/null 2>&1; then
      echo "$http"
      return 0
    fi
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
      echo "clickhouse-server in $dir exited:" >&2
      tail -20 "$dir/log/error.log" "$dir/log/stdout.log" >&2 || true
      return 1
    fi
    sleep 0.1
  done
  echo "clickhouse-server in $dir did not answer within 60 s" >&2
  stop "$dir"
  return 1
}

stop() {
  local dir=$1
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  if kill -0 "$pid" 2>/dev/null; then
    # A test may have stopped it (SIGSTOP) to play a hung server.
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  restart) shift; stop "$1"; launch "$1" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start DIR [SHARD_DIR...] | restart DIR | stop DIR" >&2; exit 2 ;;
esac
