#!/usr/bin/env bash
# Checks the generated manual pages: vorlix(1) names every environment variable the sources read,
# and man formats every page without a warning.
#   check_manpages.sh SOURCE_DIR MAN_DIR
set -euo pipefail
man_dir="$2"
status=0

variables="$("$(dirname "$0")/source_variables.sh" "$1")"
[ -n "$variables" ] || { echo "no variables found in $1/src" >&2; exit 1; }
# The section without font changes (\fB...\fR), so that names stand as words.
environment="$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$man_dir/vorlix.1" | sed 's/\\f[BIRP]//g')"
for name in $variables; do
  if ! grep -qE "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|\$)" <<<"$environment"; then
    echo "vorlix(1) ENVIRONMENT does not name $name" >&2
    status=1
  fi
done

for page in "$man_dir"/*.1; do
  warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "man warns about $(basename "$page"):" >&2
    echo "$warnings" >&2
    status=1
  fi
done
exit "$status"
