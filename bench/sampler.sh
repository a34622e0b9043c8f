#!/usr/bin/env bash
# Runs bench_sampler on a real code base committed into a temporary repository: by default a few
# hundred modules of the Python standard library installed on this machine; with --npm PACKAGE@VERSION the
# TypeScript sources of an npm package (e.g. --npm effect@3.10.0); with --tree DIR an existing work
# tree as it is. Usage: bench/sampler.sh [RUNS] [--npm PACKAGE@VERSION | --tree DIR]   (it builds the program when it is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${VORLIX_BUILD_DIR:-build}/bench/bench_sampler"
[ -x "$bench" ] || scripts/build -DVORLIX_BUILD_BENCH=ON >/dev/null
source bench/trees.sh
runs=${1:-3}
shift || true

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
case "${1:-}" in
  --npm) what=$(npm_tree "$tree" "$2") ;;
  --tree) rm -rf "$tree"; tree=$2; trap - EXIT; what="$tree" ;;
  *) what=$(python_tree "$tree") ;;
esac
echo "tree: $what: $(describe "$tree")"
"$bench" "$tree" "$runs"
