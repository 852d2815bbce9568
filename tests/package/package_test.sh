#!/usr/bin/env bash
# The Debian packages as an administrator uses them: built from a Release tree, checked by
# lintian, installed with dpkg; each unit's command run as systemd would run it (systemd is
# not the init process here, so ExecStart, User, Group, capabilities, umask and environment
# are taken from the installed unit files and applied with setpriv); a softflowd export
# collected, a capture on loopback, the page fetched over HTTP, then with the login and over
# TLS; the users the processes run as and who owns what; an upgrade over itself that keeps the
# store and the edited configuration; remove, which keeps the data; purge, after which the
# machine is as it was. Whatever it starts is stopped, and the packages are purged, also when
# it fails. Installing needs root: skipped otherwise.
#
# usage: package_test.sh SOURCE_DIR RELEASE_DIR WORK_DIR CAPTURE
#   RELEASE_DIR: a Release tree to build the packages from; configured here when missing
#   CAPTURE: a pcap file that softflowd exports to the collector
set -uo pipefail
source_dir=${1:?usage: package_test.sh SOURCE_DIR RELEASE_DIR WORK_DIR CAPTURE}
release=${2:?}
work=${3:?}
capture=${4:?}
root=/usr/lib/flowtally
store=/var/lib/flowtally/data/flows.db
if [ "$(id -u)" -ne 0 ]; then
  echo "installing packages needs root: skipped"
  exit 77
fi
for tool in dpkg-buildpackage lintian systemd-analyze setpriv softflowd softflowctl curl openssl \
            sqlite3; do
  command -v "$tool" > /dev/null || { echo "FAIL $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

failures=0
fail() { echo "FAIL $1"; shift; printf '  %s\n' "$@"; failures=$((failures + 1)); }
check() {  # check ID EXPECTED ACTUAL
  [ "$2" == "$3" ] || fail "$1" "expected: $(printf '%q' "$2")" "actual:   $(printf '%q' "$3")"
}

# One run at a time on a machine, from any checkout: the packages and their users are the
# machine's. The lock lives in /run/lock, which holds such files until the next boot.
exec 9> /run/lock/flowtally-package-test.lock
flock -w 3600 9 || { echo "FAIL another package test holds the lock"; exit 1; }

# dpkg, waiting while another program holds its lock.
dpkg_run() {
  local attempt
  for attempt in $(seq 120); do
    if dpkg "$@" > "$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
    sleep 1
  done
  cat "$work/dpkg.log"
  return 1
}

# What the packages leave on the machine: packages, users and groups, files and the units'
# enablement. Empty before the test, and again after purge.
machine_state() {
  dpkg-query -W -f='${Package} ${Status}\n' 'flowtally-*' 2> /dev/null
  getent passwd flowtally flowtally-web
  getent group flowtally flowtally-web
  local path
  for path in $root /etc/flowtally /var/lib/flowtally /var/log/flowtally /etc/default/flowcollect \
              /etc/default/flowcapture /usr/bin/flowtally-hostviewer /usr/share/doc/flowtally-server \
              /usr/share/doc/flowtally-desktop /lib/systemd/system/flowcollect.service \
              /lib/systemd/system/flowcapture@.service /lib/systemd/system/flowtally-web.service; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
  done
  find /etc/systemd /var/lib/systemd/deb-systemd-helper-enabled \
       /var/lib/systemd/deb-systemd-helper-masked \
       \( -name '*flowcollect*' -o -name '*flowcapture*' -o -name '*flowtally*' \) 2> /dev/null | sort
}

pids=()
installed=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null; done
  if [ -n "$installed" ]; then
    dpkg_run --purge flowtally-desktop flowtally-server > /dev/null || echo "FAIL cleanup: purge"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

before=$(machine_state)
if [ -n "$before" ]; then
  echo "FAIL the machine holds parts of the packages already; remove them first:"
  echo "$before"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"

# --- Building and checking the packages ------------------------------------------------------
if [ ! -f "$release/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$release" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF \
    ${COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$COMPILER_LAUNCHER} \
    ${COMPILER_LAUNCHER:+-DCMAKE_C_COMPILER_LAUNCHER=$COMPILER_LAUNCHER} > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL configure the Release tree"; exit 1; }
fi
"$source_dir/scripts/build-packages.sh" "$release" "$work/packages" > /dev/null ||
  { echo "FAIL build-packages"; exit 1; }
server_deb=$(ls "$work"/packages/flowtally-server_*.deb)
desktop_deb=$(ls "$work"/packages/flowtally-desktop_*.deb)
lintian --fail-on error --tag-display-limit 0 "$server_deb" "$desktop_deb" > "$work/lintian.log" 2>&1 ||
  fail lintian "$(grep '^E: ' "$work/lintian.log" || cat "$work/lintian.log")"
grep -E '^(W|E): ' "$work/lintian.log" | sed 's/^/  lintian: /'

# --- Installing -------------------------------------------------------------------------------
installed=1
dpkg_run --install "$server_deb" "$desktop_deb" || { echo "FAIL install"; exit 1; }
for package in flowtally-server flowtally-desktop; do
  check "install.$package" "install ok installed" "$(dpkg-query -W -f='${Status}' $package)"
done

# Which user owns what.
owner() { stat -c '%U:%G %a' "$1"; }
check users.collector "flowtally flowtally /usr/sbin/nologin" \
  "$(id -un flowtally) $(id -gn flowtally) $(getent passwd flowtally | cut -d: -f7)"
check users.web "flowtally-web flowtally /usr/sbin/nologin" \
  "$(id -un flowtally-web) $(id -gn flowtally-web) $(getent passwd flowtally-web | cut -d: -f7)"
check owner.data "flowtally:flowtally 750" "$(owner /var/lib/flowtally/data)"
check owner.store "flowtally:flowtally 640" "$(owner $store)"
check owner.output "flowtally-web:flowtally 750" "$(owner /var/lib/flowtally/output)"
check owner.log "flowtally-web:flowtally 750" "$(owner /var/log/flowtally)"
check owner.program "root:root 755" "$(owner $root/bin/flowcollect)"
for link in data:/var/lib/flowtally/data output:/var/lib/flowtally/output log:/var/log/flowtally \
            svc.conf:/etc/flowtally/svc.conf config:/etc/flowtally/config web:/etc/flowtally/web; do
  check "layout.${link%%:*}" "${link#*:}" "$(readlink "$root/${link%%:*}")"
done
conffiles=$(dpkg-query -W -f='${Conffiles}\n' flowtally-server flowtally-desktop | awk 'NF { print $1 }' | sort)
for file in /etc/default/flowcapture /etc/default/flowcollect /etc/flowtally/config/ini/application_services.ini \
            /etc/flowtally/config/lang/en.ini /etc/flowtally/config/reports.ini /etc/flowtally/svc.conf \
            /etc/flowtally/web/lighttpd.conf /etc/flowtally/web/settings.conf; do
  grep -qx "$file" <<< "$conffiles" || fail "conffile.$file" "not a conffile: $conffiles"
done
QT_QPA_PLATFORM=offscreen /usr/bin/flowtally-hostviewer --help > "$work/viewer.out" 2>&1
check viewer.runs 0 $?

# Each unit hardened to an exposure of 4.0 or better.
for unit in flowcollect.service flowcapture@.service flowtally-web.service; do
  exposure=$(systemd-analyze security --offline=true "/lib/systemd/system/$unit" 2>&1 |
             sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 4.0) }' ||
    fail "exposure.$unit" "exposure ${exposure:-unknown}, expected 4.0 or better"
done

# --- Running the units as systemd would ------------------------------------------------------
# Starts the unit's ExecStart (with INSTANCE for %i) in the background as its User and Group,
# with its capabilities, umask and environment; its standard error goes to LOG. Sets unit_pid.
run_unit() {
  local file=/lib/systemd/system/$1 instance=$2 log=$3
  local line key value user= group= ambient= bounding= mask=0022 exec_start= word
  local -A env=()
  local files=()
  while IFS= read -r line; do
    case $line in
      User=*) user=${line#*=} ;;
      Group=*) group=${line#*=} ;;
      AmbientCapabilities=*) ambient=${line#*=} ;;
      CapabilityBoundingSet=*) bounding=${line#*=} ;;
      UMask=*) mask=${line#*=} ;;
      Environment=*) value=${line#*=}; env[${value%%=*}]=${value#*=} ;;
      EnvironmentFile=*) value=${line#*=}; files+=("${value#-}") ;;
      ExecStart=*) exec_start=${line#*=} ;;
    esac
  done < "$file"
  # Files override Environment=; a value may be quoted.
  for value in "${files[@]}"; do
    [ -f "$value" ] || continue
    while IFS= read -r line; do
      [[ $line =~ ^([A-Za-z_][A-Za-z0-9_]*)=(.*)$ ]] || continue
      key=${BASH_REMATCH[1]}; value=${BASH_REMATCH[2]}
      value=${value#\"}; value=${value%\"}
      env[$key]=$value
    done < "$value"
  done
  local command=()
  for word in ${exec_start//%i/$instance}; do
    if [[ $word =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
      command+=(${env[${BASH_REMATCH[1]}]:-})  # systemd splits $VAR into words
    else
      command+=("$word")
    fi
  done
  caps() {  # "CAP_NET_RAW CAP_X" -> "+net_raw,+x"
    local cap list=
    for cap in $1; do cap=${cap#CAP_}; list+=",+${cap,,}"; done
    echo "$list"
  }
  local privileges=(--reuid="$user" --regid="$group" --init-groups
                    --inh-caps="-all$(caps "$ambient")" --bounding-set="-all$(caps "$bounding")"
                    --no-new-privs)
  [ -n "$ambient" ] && privileges+=(--ambient-caps="-all$(caps "$ambient")")
  local environment=()
  for key in "${!env[@]}"; do environment+=("$key=${env[$key]}"); done
  (umask "$mask" && exec env "${environment[@]}" setpriv "${privileges[@]}" -- "${command[@]}") \
    2> "$log" &
  unit_pid=$!
  pids+=("$unit_pid")
}

# Stops a unit's process with SIGTERM, as systemd does.
stop_unit() {
  kill -TERM "$1" 2> /dev/null
  wait "$1" 2> /dev/null
}

# Waits until LOG has a line matching PATTERN (10 s).
wait_for_log() {
  local _
  for _ in $(seq 100); do grep -q "$2" "$1" 2> /dev/null && return 0; sleep 0.1; done
  fail "$3" "$(cat "$1")"
  return 1
}

free_port() {
  local port
  while :; do
    port=$(( (RANDOM % 20000) + 30000 ))
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
  done
}

process_user() { ps -o user= -p "$1" | tr -d ' '; }
effective_caps() { sed -n 's/^CapEff:\t//p' "/proc/$1/status"; }
flow_count() { sqlite3 "file:$store?mode=ro" 'SELECT COUNT(*) FROM flows'; }

# The collector, listening where /etc/default/flowcollect says, with the options' =value form.
collector_port=$(free_port)
cat >> /etc/default/flowcollect <<OPTIONS
FLOWCOLLECT_OPTIONS="--listen=127.0.0.1:$collector_port --adapter=127.0.0.1=wan0 --keep-days=36500"
OPTIONS
run_unit flowcollect.service "" "$work/collector.log"
collector=$unit_pid
if wait_for_log "$work/collector.log" "listening on 127.0.0.1:$collector_port" collector.start; then
  check collector.user flowtally "$(process_user $collector)"
  check collector.caps 0000000000000000 "$(effective_caps $collector)"
  softflowd -d -r "$capture" -n "127.0.0.1:$collector_port" -v 9 -p "$work/softflowd.pid" \
    -c "$work/softflowd.ctl" > "$work/softflowd.log" 2>&1 &
  exporter=$!
  pids+=("$exporter")
  # softflowd reads an offline capture when its control socket wakes it.
  for _ in $(seq 50); do
    kill -0 $exporter 2> /dev/null || break
    softflowctl -c "$work/softflowd.ctl" statistics > /dev/null 2>&1
    sleep 0.2
  done
  kill $exporter 2> /dev/null
  wait $exporter 2> /dev/null
  for _ in $(seq 100); do [ "$(flow_count)" -gt 0 ] && break; sleep 0.1; done
  [ "$(flow_count)" -gt 0 ] || fail collector.stored "no flows stored: $(cat "$work/collector.log")"
fi

# The capture on loopback, with CAP_NET_RAW as its only capability.
run_unit flowcapture@.service lo "$work/capture.log"
capture_pid=$unit_pid
if wait_for_log "$work/capture.log" "capturing on lo" capture.start; then
  check capture.user flowtally "$(process_user $capture_pid)"
  check capture.caps 0000000000002000 "$(effective_caps $capture_pid)"  # CAP_NET_RAW
fi

# The web server, on a free loopback port set in settings.conf.
settings=/etc/flowtally/web/settings.conf
web_port=$(free_port)
sed -i "s/^server.port = .*/server.port = $web_port/" $settings
start_web() {
  run_unit flowtally-web.service "" "$work/web.log"
  web=$unit_pid
  local _
  for _ in $(seq 100); do
    (exec 3<> "/dev/tcp/127.0.0.1/$web_port") 2> /dev/null && return 0
    kill -0 $web 2> /dev/null || break
    sleep 0.1
  done
  fail web.start "$(cat "$work/web.log" /var/log/flowtally/web-error.log 2> /dev/null)"
  return 1
}
query="report_name=poly_view&period_from=20000101000000&period_to=22220101000000"
page() {  # page URL [CURL OPTIONS...]: the status, the body in $work/page
  local url=$1
  shift
  curl -s --max-time 60 -o "$work/page" -w '%{http_code}' "$@" "$url"
}
base=http://127.0.0.1:$web_port
if start_web; then
  check web.user flowtally-web "$(process_user $web)"
  check web.caps 0000000000000000 "$(effective_caps $web)"
  check web.page 200 "$(page "$base/cgi-bin/Tabulon.exe?$query")"
  grep -q '<title>' "$work/page" || fail web.page.html "$(head -c 300 "$work/page")"
  check web.store.refused 403 "$(page "$base/data/flows.db")"
  # The runner ran as the web server's user: the page it wrote is that user's.
  check web.runner.user flowtally-web "$(stat -c %U /var/lib/flowtally/output/poly_view.html)"
  # The collected flows, by the adapter the options named; the capture's by its interface.
  check web.collected 200 "$(page "$base/cgi-bin/Tabulon.exe?$query&adapter_name=wan0&format=csv")"
  rows=$(tr -d '\r' < "$work/page" | awk -F, 'NR > 1 && $11 == "VolumeByProtocol"' | wc -l)
  [ "$rows" -gt 0 ] || fail web.collected.rows "$(cat "$work/page")"
  stop_unit $capture_pid
  check capture.exit 0 $?
  check web.captured 200 "$(page "$base/cgi-bin/Tabulon.exe?$query&adapter_name=lo&protocol=tcp&format=csv")"
  grep -q ",VolumeByServices,[0-9]*,$web_port," "$work/page" ||
    fail web.captured.rows "the requests to port $web_port are not in the capture: $(cat "$work/page")"
  stop_unit $web

  # The login: settings.conf turns it on; bin/web-password makes the password file.
  sed -i 's/^var.login = .*/var.login = "password"/' $settings
  printf 'correct horse\n' | $root/bin/web-password alice > /dev/null
  check login.file.owner "flowtally-web:root 400" "$(owner /etc/flowtally/web/passwords)"
  if start_web; then
    check login.none 401 "$(page "$base/cgi-bin/Tabulon.exe?$query")"
    check login.wrong 401 "$(page "$base/cgi-bin/Tabulon.exe?$query" -u 'alice:wrong')"
    check login.right 200 "$(page "$base/cgi-bin/Tabulon.exe?$query" -u 'alice:correct horse')"
    stop_unit $web
  fi

  # TLS, as the README's recipe does it.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout /etc/flowtally/web/private-key.pem \
    -out /etc/flowtally/web/certificate.pem > "$work/openssl.log" 2>&1 || fail tls.certificate "$(cat "$work/openssl.log")"
  chown flowtally-web /etc/flowtally/web/private-key.pem /etc/flowtally/web/certificate.pem
  chmod 0400 /etc/flowtally/web/private-key.pem
  sed -i 's/^var.transport = .*/var.transport = "https"/' $settings
  if start_web; then
    check tls.page 200 "$(page "https://127.0.0.1:$web_port/cgi-bin/Tabulon.exe?$query" \
                         --cacert /etc/flowtally/web/certificate.pem -u 'alice:correct horse')"
    check tls.plain.refused 000 "$(page "$base/cgi-bin/Tabulon.exe?$query" -u 'alice:correct horse')"
    stop_unit $web
  fi
fi
stop_unit $collector
check collector.exit 0 $?
grep -q ' flows stored; dropped: 0 bad datagram, 0 unlisted exporter, 0 socket buffer full, 0 unknown template, 0 bad count, 0 bad time, 0 queue full, 0 not stored;' "$work/collector.log" ||
  fail collector.counts "$(tail -n 2 "$work/collector.log")"

# --- Upgrade over itself: the store and the edited configuration stay --------------------------
flows=$(flow_count)
edited=$(md5sum /etc/default/flowcollect $settings /etc/flowtally/web/passwords \
         /etc/flowtally/web/private-key.pem)
dpkg_run --install "$server_deb" "$desktop_deb" || fail upgrade "dpkg --install again failed"
check upgrade.store "$flows" "$(flow_count)"
check upgrade.configuration "$edited" "$(md5sum /etc/default/flowcollect $settings \
  /etc/flowtally/web/passwords /etc/flowtally/web/private-key.pem)"
check upgrade.owner.store "flowtally:flowtally 640" "$(owner $store)"

# --- remove keeps the data; purge leaves the machine as it was --------------------------------
dpkg_run --remove flowtally-desktop flowtally-server || fail remove "dpkg --remove failed"
check remove.program "" "$(ls $root 2> /dev/null)"
check remove.store "$flows" "$(flow_count)"
check remove.users "flowtally flowtally-web" "$(id -un flowtally) $(id -un flowtally-web)"
dpkg_run --purge flowtally-desktop flowtally-server || fail purge "dpkg --purge failed"
installed=
check purge.machine "$before" "$(machine_state)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "packages passed: built, lintian-clean of errors, installed, run as their users, upgraded, purged"
