#!/usr/bin/env bash
# Times the real command `vorlix eval code . --dry-run` on a large real repository with the
# per-stem import counting (VORLIX_IMPORT_COUNT=per-stem), the whole-file one (whole-file) and the
# single pass, in the same run, and checks that `-o json eval code . --dry-run` prints the same JSON
# every way.
# Usage: bench/eval_code_dry_run.sh [RUNS] [--npm PACKAGE@VERSION | --python | --tree DIR]
#   default: the TypeScript sources of effect@3.10.0 from npm; --python: part of this machine's
#   Python standard library; --tree: an existing work tree, used as it is.
# RUNS (default 3) timed runs of each method; the median is reported. VORLIX_BIN names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
vorlix="${VORLIX_BIN:-$(pwd)/${VORLIX_BUILD_DIR:-build}/vorlix}"
[ -x "$vorlix" ] || { echo "build first: scripts/build" >&2; exit 1; }
"$vorlix" eval code --help 2>&1 | grep -q -- --dry-run || { echo "this build has no 'vorlix eval code'" >&2; exit 1; }
source bench/trees.sh
runs=${1:-3}
shift || true

tree=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$tree" "$out"' EXIT
case "${1:---npm}" in
  --npm) what=$(npm_tree "$tree" "${2:-effect@3.10.0}") ;;
  --python) what=$(python_tree "$tree") ;;
  --tree) rm -rf "$tree"; tree=$(cd "$2" && pwd); trap 'rm -rf "$out"' EXIT; what="$tree" ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac
echo "tree: $what: $(describe "$tree")"

# No key, no service, no update check: the dry run must not need any of them.
run() {  # run METHOD ARGS...: the command in the tree with one import counting method
  (cd "$tree" && env -u CI -u GITHUB_ACTIONS -u GITLAB_CI -u VORLIX_API_KEY VORLIX_NO_UPDATE_CHECK=1 \
    VORLIX_IMPORT_COUNT="$1" "$vorlix" "${@:2}")
}
now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f s", ns / 1e9 }'; }

for method in per-stem whole-file fast; do
  run "$method" -o json eval code . --dry-run >"$out/$method.json"
  for _ in $(seq "$runs"); do
    start=$(now)
    run "$method" eval code . --dry-run >/dev/null
    echo $(($(now) - start)) >>"$out/$method.times"
  done
done
ref=$(median <"$out/per-stem.times")
whole=$(median <"$out/whole-file.times")
fast=$(median <"$out/fast.times")
echo "$(grep -o '"total_files_scanned": *[0-9]*' "$out/fast.json"), $(grep -o '"total_lines": *[0-9]*' "$out/fast.json"), $(grep -o '"tier": *"[a-z]*"' "$out/fast.json")"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "eval code . --dry-run, median of $runs: per stem $(secs "$ref"), whole-file $(secs "$whole"), fast (single pass) $(secs "$fast"); ratios to fast $(ratio "$ref" "$fast")x, $(ratio "$whole" "$fast")x"
for method in per-stem whole-file; do
  if ! cmp -s "$out/$method.json" "$out/fast.json"; then
    echo "-o json eval code . --dry-run: $method and the single pass DIFFER:" >&2
    diff "$out/$method.json" "$out/fast.json" | head -20 >&2
    exit 1
  fi
done
echo "-o json eval code . --dry-run: identical all three ways ($(wc -c <"$out/fast.json") bytes)"
