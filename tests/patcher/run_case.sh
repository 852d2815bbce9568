#!/usr/bin/env bash
# Runs qxpather on one case folder and compares what it did, byte for byte.
#
# A case folder holds:
#   args              the command line after the program name (one line, split on blanks)
#   everything else   except expected/: the files the run starts with (script, in/, out/ ...)
#   expected/stdout   the console output
#   expected/exit     the exit status
#   expected/files/   the files the run must add or change (log, saved configurations)
# After the run the working folder must hold exactly the starting files overlaid with
# expected/files, and standard error must be empty.
# With QX_UPDATE=1 the expected results are written from the run instead (review them!).
set -euo pipefail
program=$(realpath "$1")
case_dir=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/want"
for item in "$case_dir"/* "$case_dir"/.[!.]*; do
  [ -e "$item" ] || continue
  name=$(basename "$item")
  [ "$name" = expected ] || [ "$name" = args ] && continue
  cp -a "$item" "$work/run/"
  cp -a "$item" "$work/want/"
done
# Git keeps no empty folders: a case's output folder is made here.
mkdir -p "$work/run/out" "$work/want/out"

read -r -a arguments < "$case_dir/args" || true
status=0
(cd "$work/run" && "$program" "${arguments[@]}" > "$work/stdout" 2> "$work/stderr") || status=$?

if [ "${QX_UPDATE:-0}" = 1 ]; then
  rm -rf "$case_dir/expected"
  mkdir -p "$case_dir/expected/files"
  cp "$work/stdout" "$case_dir/expected/stdout"
  echo "$status" > "$case_dir/expected/exit"
  (cd "$work/run" && find . -type f | while read -r f; do
     if ! cmp -s "$f" "$work/want/$f"; then
       mkdir -p "$case_dir/expected/files/$(dirname "$f")"
       cp "$f" "$case_dir/expected/files/$f"
     fi
   done)
  echo "updated $case_dir"
  exit 0
fi

failed=0
if [ -s "$work/stderr" ]; then
  echo "--- standard error is not empty:"; cat "$work/stderr"; failed=1
fi
if [ "$status" != "$(cat "$case_dir/expected/exit")" ]; then
  echo "--- exit status $status, expected $(cat "$case_dir/expected/exit")"; failed=1
fi
if ! cmp -s "$work/stdout" "$case_dir/expected/stdout"; then
  echo "--- console output differs:"; diff -u "$case_dir/expected/stdout" "$work/stdout" || true
  failed=1
fi
if [ -d "$case_dir/expected/files" ]; then
  cp -a "$case_dir/expected/files/." "$work/want/"
fi
if ! diff -r "$work/want" "$work/run" > "$work/tree.diff"; then
  echo "--- files differ:"; cat "$work/tree.diff"
  (cd "$work/run" && for f in $(find . -type f); do
     cmp -s "$f" "$work/want/$f" || { echo "=== $f"; cat -A "$f" | head -60; }
   done)
  failed=1
fi
exit $failed
