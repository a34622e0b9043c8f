#!/usr/bin/env bash
# Checks that the README's table of environment variables names the variables of the program's one
# table (which `vorlix help environment` and the manual pages show), no more and no fewer.
#   check_readme_environment.sh SOURCE_DIR ENVIRONMENT_TSV
set -euo pipefail
table_names="$(cut -f1 "$2" | sort -u)"
[ -n "$table_names" ] || { echo "$2 names no variable" >&2; exit 1; }
# The names in backquotes in the first column of the table under "### Environment variables", up to
# the next heading.
readme_names="$(sed -n '/^### Environment variables/,/^#/p' "$1/README.md" | grep '^|' | cut -d'|' -f2 |
  grep -oE '`[A-Za-z_][A-Za-z0-9_]*`' | tr -d '`' | sort -u)"
[ -n "$readme_names" ] || { echo "README.md has no table under '### Environment variables'" >&2; exit 1; }
status=0
for name in $table_names; do
  grep -qxF "$name" <<<"$readme_names" || { echo "README.md's table of environment variables does not name $name" >&2; status=1; }
done
for name in $readme_names; do
  grep -qxF "$name" <<<"$table_names" ||
    { echo "README.md's table of environment variables names $name, which the program's table does not" >&2; status=1; }
done
exit "$status"
