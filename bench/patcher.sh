#!/usr/bin/env bash
# Benchmarks of the configuration patcher against standard tools, on data made at run time:
#  1. the signed-file test of a 200 MB text against cksum on the same file, once with each
#     checksum loop the processor has (portable, AVX2, AVX-512);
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
echo "== processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)"
flags=$(grep -m1 '^flags' /proc/cpuinfo)
for flag in avx2 avx512bw avx512vbmi avx512_vbmi2 vpclmulqdq; do
  if grep -qw "$flag" <<< "$flags"; then printf '   %s: yes' "$flag"; else printf '   %s: no' "$flag"; fi
done
echo
loops=$("$checker" --loops)
echo "   checksum loops here (the first is the one in use): $loops"

echo
echo "== signed-file test, 200 MB, against cksum, once per checksum loop"
for loop in $loops; do
  hyperfine -N --warmup 3 --runs 30 --export-json "$results/check-$loop.json" \
    -n "signed_file_check/$loop" "$checker --loop $loop $data/signed/big200.ini" \
    -n cksum "cksum $data/signed/big200.ini"
done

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

echo
echo "== summary: project / peer, side by side on the same files (a ratio below 1 means faster)"
python3 - "$results"/check-*.json "$results/patch.json" <<'PY'
import json, sys
print(f"{'work':<36} {'project ms wall/user/sys':>25} {'peer ms wall/user/sys':>22}"
      f" {'ratio wall/user/sys/cpu':>24}")
for path in sys.argv[1:]:
    ours, peer = json.load(open(path))["results"][:2]
    def times(r):
        return r["median"] * 1000, r["user"] * 1000, r["system"] * 1000
    o, p = times(ours), times(peer)
    ratio = lambda a, b: a / b if b > 0 else float("nan")
    ratios = [ratio(a, b) for a, b in zip(o, p)] + [ratio(o[1] + o[2], p[1] + p[2])]
    name = f"{ours['command']} vs {peer['command']}"
    print(f"{name:<36} {'/'.join(f'{t:.0f}' for t in o):>25} {'/'.join(f'{t:.0f}' for t in p):>22}"
          f" {'/'.join(f'{r:.2f}' for r in ratios):>24}")
print("(wall: medians; user and system: means; cpu: user + system)")
PY
