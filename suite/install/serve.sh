#!/bin/sh
# Serves this installation root with lighttpd and web/lighttpd.conf: only cgi-bin/Tabulon.exe,
# on the address and port set in web/settings.conf (127.0.0.1:8080 as installed). Runs in the
# foreground until stopped (Ctrl-C or SIGTERM); the server's logs go to log/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/log"
export FLOWTALLY_ROOT="$root"
exec lighttpd -D -f "$root/web/lighttpd.conf"
