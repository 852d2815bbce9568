#!/bin/sh
# Sets the password of a user of the web server's login (web/settings.conf: var.login =
# "password") in web/passwords, as a SHA-512 crypt hash. The password is asked for twice on a
# terminal, or read as one line from standard input. Run again to change a password.
#   bin/web-password USER
#   bin/web-password --remove USER
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
file=$root/web/passwords
usage() { echo "usage: web-password [--remove] USER" >&2; exit 2; }
remove=
case ${1:-} in
  --remove) remove=1; shift ;;
  -*) usage ;;
esac
[ $# -eq 1 ] || usage
user=$1
case $user in
  '' | *:* | *[[:space:]]*) echo "web-password: a user name holds no ':' and no blank" >&2; exit 2 ;;
esac

if [ -z "$remove" ]; then
  if [ -t 0 ]; then
    trap 'stty echo' EXIT
    trap 'exit 1' INT TERM
    stty -echo
    printf 'Password for %s: ' "$user" >&2
    IFS= read -r password
    printf '\nThe same again: ' >&2
    IFS= read -r again
    printf '\n' >&2
    stty echo
    if [ "$password" != "$again" ]; then
      echo "web-password: the two passwords differ; nothing changed" >&2
      exit 1
    fi
  else
    IFS= read -r password || true
  fi
  if [ -z "$password" ]; then
    echo "web-password: an empty password; nothing changed" >&2
    exit 1
  fi
  hash=$(printf '%s\n' "$password" | openssl passwd -6 -stdin)
fi

# The new file is written beside the old one and takes its place whole.
new=$(mktemp "$file.XXXXXX")
trap 'rm -f "$new"' EXIT
if [ -f "$file" ]; then
  awk -F: -v user="$user" '$1 != user' "$file" > "$new"
fi
[ -n "$remove" ] || printf '%s:%s\n' "$user" "$hash" >> "$new"
# Readable by the web server (the owner of output/, see bin/serve) and no one else.
chmod 0400 "$new"
if [ "$(id -u)" -eq 0 ]; then
  chown "$(stat -L -c %u "$root/output")" "$new"
fi
mv -f "$new" "$file"
trap - EXIT
if [ -n "$remove" ]; then
  echo "web-password: $user removed from $file"
else
  echo "web-password: password of $user set in $file"
fi
