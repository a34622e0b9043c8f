#!/usr/bin/env bash
# Prints, one per line, every environment variable the sources under SOURCE_DIR/src read: by name
# from the run's environment (support::Environment, as env.value("NAME") or env.raw("NAME")),
# through a *_VARIABLE constant, or in a loop over a list of names.
#   source_variables.sh SOURCE_DIR
set -euo pipefail
src="$1/src"
{
  grep -rhoE '(getenv|env_?\.value|env_?\.raw|environment\.value|environment\.raw)\("[A-Za-z_][A-Za-z0-9_]*"\)' "$src" |
    grep -oE '"[^"]+"'
  grep -rhoE '_VARIABLE = "[A-Za-z_][A-Za-z0-9_]*"' "$src" | grep -oE '"[^"]+"'
  grep -rhE 'for \(const char\* [a-z_]+ : \{"' "$src" | grep -oE '"[A-Z_][A-Z0-9_]*"'
} | tr -d '"' | sort -u
