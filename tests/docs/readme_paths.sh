#!/bin/sh
# Fails when a README names a file or folder of the repository that does not exist: every
# `path` in backquotes that starts with one of the repository's top folders.
# Usage: readme_paths.sh SOURCE_DIR
set -eu
cd "$1"
tops='platform|signedfile|patcher|plugin|suite|report|fuzz|tests|bench|scripts|cmake|debian'
missing=0
for readme in $(git ls-files 'README.md' '*/README.md' 2>/dev/null || find . -name README.md); do
    # Paths with a placeholder (<x>, *, ...) name a family of files, not one.
    for path in $(grep -oE "\`($tops)/[^\` ]*\`" "$readme" | tr -d '`' | sort -u); do
        case $path in *'<'*|*'*'*|*'...'*) continue ;; esac
        if [ ! -e "$path" ]; then
            echo "$readme names $path, which does not exist"
            missing=1
        fi
    done
done
[ "$missing" -eq 0 ] && echo "every path the READMEs name exists"
exit "$missing"
