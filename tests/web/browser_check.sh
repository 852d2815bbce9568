#!/usr/bin/env bash
# Serves an installation root through lighttpd on a loopback port, with
# cgi-bin/Tabulon.exe run as CGI, opens a report URL in headless Chromium and
# checks the page. Leaves the page's DOM, a screenshot and the server's log in
# the output folder.
#
# usage: browser_check.sh --root DIR --query QUERY --out DIR [options]
#   --root DIR       installation root (document root; cgi-bin/Tabulon.exe inside)
#   --query QUERY    query string for /cgi-bin/Tabulon.exe, without the '?'
#   --out DIR        where report.dom.html, report.png, response.txt and the logs go
#   --name NAME      file stem in --out (default report)
#   --status CODE    expected HTTP status (default 200)
#   --tables N       expected number of <table> elements in the page (default 4)
#   --expect TEXT    text that the page's DOM must contain (repeatable)
#   --absent TEXT    text that the page's DOM must not contain (repeatable)
#   --env NAME=VALUE environment for the CGI program (repeatable)
#   --layout WIDTHS  widths in pixels ("360 768 1280 1920"): at each, checks through the DOM
#                    that no two tables overlap, nothing overflows sideways, every text is
#                    visible or in a title, and colours meet WCAG AA; saves NAME-WIDTH.png
#   --dark WIDTH     the same checks once more at WIDTH in the dark colour scheme
#   --print          prints the page to NAME.pdf and checks that its sheets are A4
# Exit status: 0 when every check passes, 1 when one fails, 2 on a harness error.
set -uo pipefail

root= query= out= name=report status=200 tables=4
expects=() absents=() envs=() layout= dark= print=
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$2; shift 2 ;;
    --query) query=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --status) status=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --expect) expects+=("$2"); shift 2 ;;
    --absent) absents+=("$2"); shift 2 ;;
    --env) envs+=("$2"); shift 2 ;;
    --layout) layout=$2; shift 2 ;;
    --dark) dark=$2; shift 2 ;;
    --print) print=1; shift ;;
    *) echo "browser_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$root" ] || [ -z "$out" ]; then
  echo "browser_check: --root and --out are required" >&2
  exit 2
fi
if [ ! -x "$root/cgi-bin/Tabulon.exe" ]; then
  echo "browser_check: $root/cgi-bin/Tabulon.exe is missing or not executable" >&2
  exit 2
fi
root=$(cd "$root" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

write_config() {  # write_config PORT
  {
    echo "server.document-root = \"$root\""
    echo "server.bind = \"127.0.0.1\""
    echo "server.port = $1"
    echo 'server.modules = ("mod_cgi", "mod_setenv", "mod_alias")'
    # The layout checker, served from the same origin as the report so that it may read the
    # report's DOM.
    echo "alias.url = (\"/layout-check/\" => \"$here/\")"
    echo "server.errorlog = \"$out/$name.lighttpd.log\""
    echo "server.upload-dirs = (\"$work\")"
    echo 'cgi.assign = (".exe" => "")'
    echo 'mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".png" => "image/png")'
    if [ ${#envs[@]} -gt 0 ]; then
      printf 'setenv.add-environment = ('
      local sep=
      for pair in "${envs[@]}"; do
        printf '%s"%s" => "%s"' "$sep" "${pair%%=*}" "${pair#*=}"
        sep=', '
      done
      echo ')'
    fi
  } > "$work/lighttpd.conf"
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A random free port; another process may take it first, so try a few.
port=
for attempt in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  listening "$candidate" && continue
  write_config "$candidate"
  lighttpd -D -f "$work/lighttpd.conf" > "$work/lighttpd.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    if listening "$candidate"; then port=$candidate; break; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
done
if [ -z "$port" ]; then
  echo "browser_check: lighttpd did not start:" >&2
  cat "$work/lighttpd.out" >&2
  exit 2
fi

path="/cgi-bin/Tabulon.exe?$query"
url="http://127.0.0.1:$port$path"
echo "browser_check: $url"

# The raw response, for its status line and headers.
{
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$path" >&3
  timeout 60 cat <&3 > "$out/$name.response.txt"
  exec 3<&-
} 2>/dev/null

browser() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --disable-dev-shm-usage --user-data-dir="$(mktemp -d "$work/profile.XXXXXX")" \
    --window-size=1280,1400 "$@"
}
browser --dump-dom "$url" > "$out/$name.dom.html" 2> "$work/chromium-dom.log"
browser --screenshot="$out/$name.png" "$url" > /dev/null 2> "$work/chromium-shot.log"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

status_line=$(head -n 1 "$out/$name.response.txt" | tr -d '\r')
case $status_line in
  "HTTP/1."?" $status "*) ;;
  *) fail "status: expected $status, got '$status_line'" ;;
esac
grep -qi '^Content-Type: text/html' "$out/$name.response.txt" || fail "no text/html Content-Type header"
[ -s "$out/$name.dom.html" ] || fail "Chromium returned no DOM (see $work/chromium-dom.log)"
[ -s "$out/$name.png" ] || fail "Chromium saved no screenshot"
found=$(grep -o '<table[ >]' "$out/$name.dom.html" | wc -l)
[ "$found" -eq "$tables" ] || fail "tables: expected $tables, found $found"
for text in "${expects[@]+"${expects[@]}"}"; do
  grep -qF -- "$text" "$out/$name.dom.html" || fail "page lacks: $text"
done
for text in "${absents[@]+"${absents[@]}"}"; do
  grep -qF -- "$text" "$out/$name.dom.html" && fail "page contains: $text"
done

# layout_check WIDTH SCHEME: the checker's verdict on the page at WIDTH, and a screenshot of
# the whole page at that width.
layout_check() {
  local width=$1 scheme=$2 tag=$1 result height encoded
  [ "$scheme" = dark ] && tag=$1-dark
  # Blink's preferred colour scheme: 0 dark, 1 light.
  local blink=preferredColorScheme=$([ "$scheme" = dark ] && echo 0 || echo 1)
  encoded=$(printf '%s' "$path" | sed -e 's/%/%25/g' -e 's/&/%26/g' -e 's/?/%3F/g' -e 's/=/%3D/g' -e 's/+/%2B/g' -e 's/#/%23/g')
  browser --blink-settings="$blink" --virtual-time-budget=20000 --window-size=$((width + 40)),1000 \
    --dump-dom "http://127.0.0.1:$port/layout-check/layout_check.html?w=$width&src=$encoded" \
    > "$work/layout-$tag.html" 2> "$work/chromium-layout-$tag.log"
  result=$(sed -n '/<pre id="result">/,/<\/pre>/p' "$work/layout-$tag.html" | sed -e 's/<[^>]*>//g')
  printf '%s\n' "$result" > "$out/$name-$tag.layout.txt"
  grep -q '^DONE' <<< "$result" || fail "layout at $tag px: the checker did not finish (see $out/$name-$tag.layout.txt)"
  while IFS= read -r line; do fail "layout at $tag px: ${line#FAIL }"; done < <(grep '^FAIL' <<< "$result")
  height=$(sed -n 's/^WIDTH [0-9]* HEIGHT \([0-9]*\).*/\1/p' <<< "$result")
  browser --blink-settings="$blink" --hide-scrollbars --window-size="$width,${height:-1400}" \
    --screenshot="$out/$name-$tag.png" "$url" > /dev/null 2> "$work/chromium-shot-$tag.log"
  [ -s "$out/$name-$tag.png" ] || fail "no screenshot at $tag px"
}
for width in $layout; do layout_check "$width" light; done
[ -n "$dark" ] && layout_check "$dark" dark

if [ -n "$print" ]; then
  browser --no-pdf-header-footer --print-to-pdf="$out/$name.pdf" "$url" > /dev/null \
    2> "$work/chromium-pdf.log"
  # Every sheet of the PDF is A4: 595 x 842 points.
  sheets=$(grep -ao '/MediaBox *\[[^]]*\]' "$out/$name.pdf" | tr -d '[]' |
    awk '{ printf "%.0fx%.0f\n", $4 - $2, $5 - $3 }' | sort -u)
  [ "$sheets" = 595x842 ] || fail "print: sheets are not A4: $(echo $sheets)"
fi

echo "browser_check: screenshot $out/$name.png"
if [ "$failures" -ne 0 ]; then
  echo "browser_check: $failures check(s) failed; page in $out/$name.dom.html"
  exit 1
fi
echo "browser_check: all checks passed"
