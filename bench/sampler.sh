#!/usr/bin/env bash
# Runs bench_sampler on a real code base: a few hundred modules of the Python standard library
# installed on this machine, committed into a temporary repository in four commits so that recency
# has history to read. Usage: bench/sampler.sh [RUNS]   (build first with scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${VORLIX_BUILD_DIR:-build}/bench/bench_sampler"
[ -x "$bench" ] || { echo "build first: scripts/build" >&2; exit 1; }
stdlib=$(ls -d /usr/lib/python3.[0-9]* 2>/dev/null | sort -V | tail -n 1)
[ -n "$stdlib" ] || { echo "no Python standard library found under /usr/lib" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git_q() { git -C "$tree" -c user.name=bench -c user.email=bench@example.com -c commit.gpgsign=false "$@" >/dev/null; }
copy() {  # copies .py files of the standard library (paths relative to it) into the tree
  (cd "$stdlib" && find "$@" -name '*.py' -not -path '*/__pycache__/*' -print0 | xargs -0 cp --parents -t "$tree")
}
git_q init -q -b main
copy . -maxdepth 1
git_q add -A && git_q commit -q -m "modules"
copy email json logging http urllib
git_q add -A && git_q commit -q -m "packages"
copy asyncio xml unittest importlib concurrent
git_q add -A && git_q commit -q -m "more packages"
for f in $(cd "$tree" && git ls-files '*.py' | awk 'NR % 17 == 0'); do echo "# touched" >>"$tree/$f"; done
git_q commit -q -am "touch some files"

echo "tree: $(git -C "$tree" ls-files | wc -l) files from $stdlib, $(git -C "$tree" rev-list --count HEAD) commits"
"$bench" "$tree" "${1:-3}"
