#!/usr/bin/env bash
# Prints, one per line, every environment variable the sources under SOURCE_DIR/src read: by name,
# through a *_VARIABLE constant, or in a loop over a list of names.
#   source_variables.sh SOURCE_DIR
set -euo pipefail
src="$1/src"
{
  grep -rhoE '(getenv|env_value)\("[A-Za-z_][A-Za-z0-9_]*"\)' "$src" | grep -oE '"[^"]+"'
  grep -rhoE '_VARIABLE = "[A-Za-z_][A-Za-z0-9_]*"' "$src" | grep -oE '"[^"]+"'
  grep -rhE 'for \(const char\* [a-z_]+ : \{"' "$src" | grep -oE '"[A-Z_][A-Z0-9_]*"'
} | tr -d '"' | sort -u
