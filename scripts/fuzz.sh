#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a while and merges what it finds into the
# target's kept corpus (minimised: only inputs that add coverage are kept).
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
# Prints, per target, the executions, the coverage (edges) and whether it found a fault.
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-180}
shift $(( $# > 1 ? 2 : 1 ))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$source_dir"/fuzz/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$name"
  if [ ! -x "$program" ]; then
    printf '%-16s not built with this compiler (replayed by make test only)\n' "$name"
    continue
  fi
  corpus="$source_dir/fuzz/$name/corpus"
  dict="$source_dir/fuzz/$name/dict"
  finds="$work/$name-finds"
  artifacts="$source_dir/fuzz/$name/crashes/"
  mkdir -p "$finds" "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
           -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "$dict" ] && options+=(-dict="$dict")
  mkdir -p "$artifacts"
  log="$work/$name.log"
  found=no
  "$program" "${options[@]}" "$finds" "$corpus" > "$log" 2>&1 || found=yes
  # Keep only inputs that add coverage to what the corpus already reaches.
  "$program" -merge=1 "$corpus" "$finds" > "$work/$name.merge" 2>&1 || true
  rmdir "$artifacts" 2>/dev/null || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  files=$(find "$corpus" -type f | wc -l)
  printf '%-16s %10s runs  %6s edges  %4s corpus files  finding: %s\n' \
    "$name" "${runs:-?}" "${edges:-?}" "$files" "$found"
  if [ "$found" = yes ]; then
    status=1
    grep -m5 -E 'ERROR|invariant broken|SUMMARY' "$log" || tail -20 "$log"
    echo "(the input is kept under fuzz/$name/crashes/)"
  fi
done
exit $status
