#!/usr/bin/env bash
# Checks the generated manual pages and the table of variables they come from: the table names every
# variable the sources read; vorlix(1) ENVIRONMENT names every variable users set and no other; every
# command's page has its sections; and man formats every page without a warning, in 80 columns.
#   check_manpages.sh SOURCE_DIR MAN_DIR ENVIRONMENT_TSV
set -euo pipefail
man_dir="$2"
table="$3"
status=0

variables="$("$(dirname "$0")/source_variables.sh" "$1")"
[ -n "$variables" ] || { echo "no variables found in $1/src" >&2; exit 1; }
for name in $variables; do
  cut -f1 "$table" | grep -qxF "$name" || { echo "the table of environment variables does not name $name" >&2; status=1; }
done

# The section without font changes (\fB...\fR), so that names stand as words.
environment="$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$man_dir/vorlix.1" | sed 's/\\f[BIRP]//g; s/\\-/-/g')"
while IFS=$'\t' read -r name kind; do
  if grep -qE "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|\$)" <<<"$environment"; then
    [ "$kind" = users ] || { echo "vorlix(1) ENVIRONMENT names $name, which is not for users" >&2; status=1; }
  else
    [ "$kind" != users ] || { echo "vorlix(1) ENVIRONMENT does not name $name" >&2; status=1; }
  fi
done <"$table"

for page in "$man_dir"/vorlix.1 "$man_dir"/vorlix-*.1; do
  name="$(basename "$page" .1)"
  if [ "$name" != vorlix-devserver ]; then
    for title in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
      grep -qxF ".SH $title" "$page" || { echo "$name(1) has no $title" >&2; status=1; }
    done
    grep -qE '^\.SH (GLOBAL )?OPTIONS$' "$page" || { echo "$name(1) has no OPTIONS" >&2; status=1; }
  fi
  warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "man warns about $name(1):" >&2
    echo "$warnings" >&2
    status=1
  fi
  widest="$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | wc -L)"
  if [ "$widest" -gt 80 ]; then
    echo "$name(1) has lines of $widest columns at MANWIDTH=80:" >&2
    MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | awk 'length > 80' >&2
    status=1
  fi
done
exit "$status"
