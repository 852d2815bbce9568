#!/usr/bin/env bash
# Benchmarks of the configuration patcher against standard tools, on data made at run time:
#  1. the signed-file test of a 200 MB text against cksum on the same file;
#  2. a patch run (open, find, insertAfter, save, no log) on a 100 MB configuration against
#     sed making the same edit: a new line after the line that holds the searched text (the
#     script moves to that line's end before inserting, as sed appends after the match).
# usage: bench/patcher.sh BUILD_DIR   (a release build configured with -DQX_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:-build-release}")
here=$(cd "$(dirname "$0")" && pwd)
qxpather="$build/bin/qxpather"
checker="$build/bench/signed_file_check"
for tool in "$qxpather" "$checker"; do
  [ -x "$tool" ] || { echo "missing $tool (build with -DQX_BENCH=ON)"; exit 1; }
done
command -v hyperfine > /dev/null || { echo "hyperfine is not installed"; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/in" "$data/out" "$data/signed"

echo "Generating data in $data ..."
python3 "$here/patcher/make_config.py" "$data/in/big200.ini" 200
python3 "$here/patcher/make_config.py" "$data/in/big100.ini" 100 "insert_here=1"
# The 200 MB text is signed by the patcher itself, so the test has a block to check.
printf 'open "big200.ini"\nsave "big200.ini"\n' > "$data/sign.cfg"
"$qxpather" "$data/sign.cfg" "$data/in" "$data/signed" > /dev/null
"$checker" "$data/signed/big200.ini"

printf 'open "big100.ini"\nfindFirst "insert_here=1"\ntoLineEnd\ninsertAfter "\\nadded=2"\nsave "big100.ini"\n' \
  > "$data/patch.cfg"

results="$data/results"
mkdir -p "$results"
echo
echo "== signed-file test, 200 MB, against cksum"
hyperfine -N --warmup 3 --runs 30 --export-json "$results/check.json" \
  -n signed_file_check "$checker $data/signed/big200.ini" \
  -n cksum "cksum $data/signed/big200.ini"

echo
echo "== patch run, 100 MB, against sed"
hyperfine --warmup 2 --runs 15 --export-json "$results/patch.json" \
  -n qxpather "$qxpather $data/patch.cfg $data/in $data/out" \
  -n sed "sed '0,/insert_here=1/s//insert_here=1\\r\\nadded=2/' $data/in/big100.ini > $data/out/sed.ini"

# Both edits must give the same configuration, apart from the signature block.
"$qxpather" "$data/patch.cfg" "$data/in" "$data/out" > /dev/null
sed '0,/insert_here=1/s//insert_here=1\r\nadded=2/' "$data/in/big100.ini" > "$data/out/sed.ini"
if ! cmp -s <(sed -E '1s/---4729[0-9-]*_-?[0-9]+--6152[0-9-]*--//' "$data/out/big100.ini") "$data/out/sed.ini"; then
  echo "qxpather and sed disagree on the edit"; exit 1
fi

ratio() {
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0], r[1]
cpu = lambda r: (r["user"] + r["system"]) * 1000
print(f"{ours['command']}: {ours['median']*1000:.1f} ms (cpu {cpu(ours):.1f} ms), "
      f"{theirs['command']}: {theirs['median']*1000:.1f} ms (cpu {cpu(theirs):.1f} ms), "
      f"median ratio ours/theirs = {ours['median']/theirs['median']:.2f}")
PY
}
echo
echo "== summary (wall-clock medians; a ratio below 1 means faster than the standard tool)"
ratio "$results/check.json"
ratio "$results/patch.json"
