#!/usr/bin/env bash
# Checks that the README's table of environment variables names every variable the sources read.
#   check_readme_environment.sh SOURCE_DIR
set -euo pipefail
variables="$("$(dirname "$0")/source_variables.sh" "$1")"
[ -n "$variables" ] || { echo "no variables found in $1/src" >&2; exit 1; }
# The first column of the table under "### Environment variables", up to the next heading.
table="$(sed -n '/^### Environment variables/,/^#/p' "$1/README.md" | grep '^|' | cut -d'|' -f2)"
[ -n "$table" ] || { echo "README.md has no table under '### Environment variables'" >&2; exit 1; }
status=0
for name in $variables; do
  if ! grep -qF "\`$name\`" <<<"$table"; then
    echo "README.md's table of environment variables does not name $name" >&2
    status=1
  fi
done
exit "$status"
