#!/bin/sh
# Fails when a tracked C++ file differs from what the project's .clang-format makes of it.
# Usage: check_format.sh SOURCE_DIR [CLANG_FORMAT]
set -eu
source_dir=$1
clang_format=${2:-clang-format}
cd "$source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086
"$clang_format" --dry-run -Werror $files
echo "$(echo "$files" | wc -l) files formatted"
