#!/bin/sh
# Serves this installation root with lighttpd and web/lighttpd.conf: only cgi-bin/Tabulon.exe,
# on the address and port set in web/settings.conf (127.0.0.1:8080 as installed). Runs in the
# foreground until stopped (Ctrl-C or SIGTERM); the server's logs go to log/.
#
# The web server, and so the runner under it, never runs as root. Started by another user, it
# runs as that user. Started by root, it runs as the owner of output/ (the one folder it
# writes, with log/) and with the group of data/flows.db (the store it reads; the user's own
# group when that is root's), and refuses when root owns output/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
export FLOWTALLY_ROOT="$root"
config=$root/web/lighttpd.conf
if [ "$(id -u)" -ne 0 ]; then
  exec lighttpd -D -f "$config"
fi
if [ "$(stat -L -c %u "$root/output")" -eq 0 ]; then
  echo "serve: $root/output belongs to root, and the web server does not run as root." >&2
  echo "serve: give output/ and log/ to the user it is to run as, and the store to its group:" >&2
  echo "serve: see \"Which user owns what\" in the README." >&2
  exit 1
fi
user=$(stat -L -c %U "$root/output")
group=$(stat -L -c %g "$root/data/flows.db" 2> /dev/null || stat -L -c %g "$root/data")
# Never root's group either: then the user's own, and the store must be readable to it.
[ "$group" -ne 0 ] || group=$(id -g "$user")
exec setpriv --reuid="$user" --regid="$group" --init-groups --inh-caps=-all \
  --bounding-set=-all --no-new-privs -- lighttpd -D -f "$config"
