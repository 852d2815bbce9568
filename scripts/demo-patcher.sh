#!/usr/bin/env bash
# Demonstrates qxpather: patches a sample Flowtally configuration with a script and a patch
# file, shows the signed result, then tests the signature with -s on the result and on a
# tampered copy.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/$build/bin/qxpather"
[ -x "$program" ] || program="$build/bin/qxpather"
samples="$root/patcher/samples"
demo="$root/demo/patcher"

rm -rf "$demo"
mkdir -p "$demo/in" "$demo/out" "$demo/tampered"
cp "$samples/flowtally.ini" "$samples/collector.patch" "$demo/in/"
cp "$samples/add-collector.cfg" "$samples/verify.cfg" "$demo/"
cd "$demo"

section() { printf '\n==== %s\n' "$1"; }

section "The patch script (add-collector.cfg)"
cat add-collector.cfg
section "Running: qxpather add-collector.cfg in out patch.log"
"$program" add-collector.cfg in out patch.log
section "Changes (line ends shown as on disk: CR LF)"
diff -u --label in/flowtally.ini --label out/flowtally.ini in/flowtally.ini out/flowtally.ini | cat -A | sed 's/\^M\$$/  [CR LF]/' || true
section "The signed result (out/flowtally.ini)"
tr -d '\r' < out/flowtally.ini
section "The trace (first lines of patch.log)"
tr -d '\r' < patch.log | head -n 12

section "Running: qxpather -s verify.cfg out out verify.log (signature intact)"
"$program" -s verify.cfg out out verify.log

sed 's/export_port=2055/export_port=2056/' out/flowtally.ini > tampered/flowtally.ini
section "Running: qxpather -s verify.cfg tampered out (one value changed by hand)"
status=0
"$program" -s verify.cfg tampered out tampered.log || status=$?
echo "exit status: $status (the signature test refused the file)"
tr -d '\r' < tampered.log
echo
section "All files are in $demo"
