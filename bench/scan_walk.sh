#!/usr/bin/env bash
# Times `vorlix -o json eval code . -r --dry-run` with the scan reaching each file from its open
# directory (the default) and by its whole path (VORLIX_SCAN=by-path, the earlier method), taking
# turns, on a tree of 100,000 files made of real Python sources and on clones of real
# repositories; requires the JSON of both methods (and of --before) to be identical byte for byte,
# and counts the system calls of each method with `strace -c -f` on the large tree.
# Usage: bench/scan_walk.sh [--runs N] [--cores LIST] [--before BINARY] [--size FILES] [--tree DIR] [--repo SRC]...
#   --runs N: timed runs of each method and tree, taking turns (default 5); the median is printed.
#   --cores LIST: run everything with `taskset -c LIST` (default 0,1: what a two-core machine has).
#   --before BINARY: an earlier build, timed in the same turns; its JSON must match too.
#   --size FILES: the generated tree's files (default 100000); --tree DIR uses an existing work tree
#   instead. --repo SRC (repeatable): a repository to clone (a path or URL) and measure as well.
# VORLIX_BIN names the binary under test.
set -euo pipefail
cd "$(dirname "$0")/.."
vorlix="${VORLIX_BIN:-$(pwd)/${VORLIX_BUILD_DIR:-build}/vorlix}"
[ -x "$vorlix" ] || { echo "build first: scripts/build" >&2; exit 1; }
source bench/trees.sh
runs=5 cores=0,1 before="" size=100000 tree="" repos=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --size) size=$2; shift 2 ;;
    --tree) tree=$(cd "$2" && pwd); shift 2 ;;
    --repo) repos+=("$2"); shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
command -v strace >/dev/null || { echo "strace is needed: apt-get install strace" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trees=()
if [ -n "$tree" ]; then
  trees+=("$tree")
else
  mkdir "$work/generated"
  ignore_tree "$work/generated" "$size" >/dev/null
  trees+=("$work/generated")
fi
for src in "${repos[@]}"; do
  name=$(basename "${src%/}")
  [ "$name" != repo ] || name=$(basename "$(dirname "${src%/}")")  # a mirror kept as <name>/repo
  dest="$work/${#trees[@]}-${name%.git}"
  git clone -q "$src" "$dest"
  trees+=("$dest")
done

# run LABEL BINARY SCAN DIR: one dry run; prints its seconds and leaves its JSON in $work/LABEL.json.
run() {
  (cd "$4" && env -u CI -u GITHUB_ACTIONS -u GITLAB_CI -u VORLIX_API_KEY VORLIX_NO_UPDATE_CHECK=1 HOME="$work" \
    VORLIX_SCAN="$3" taskset -c "$cores" /usr/bin/time -f '%e' -o "$work/time" "$2" -o json eval code . -r --dry-run \
    >"$work/$1.json")
  cat "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# syscalls BINARY SCAN DIR: the calls of vorlix and its git processes that the walk drives.
syscalls() {
  (cd "$3" && env -u CI VORLIX_NO_UPDATE_CHECK=1 HOME="$work" VORLIX_SCAN="$2" \
    strace -c -f -o "$work/strace" "$1" -o json eval code . -r --dry-run >/dev/null)
  awk '$NF ~ /^(openat|newfstatat|statx|fstat|lstat|stat|readlink|read|close|getdents64)$/ { printf "%s=%s ", $NF, $4 }
       END { print "" }' "$work/strace"
}

status=0
for t in "${trees[@]}"; do
  files=$(cd "$t" && git ls-files | wc -l)
  echo "tree: $(basename "$t") ($files tracked files, $(git -C "$t" rev-list --count HEAD) commits)"
  new=() old=() prev=() gst=()
  for _ in $(seq "$runs"); do
    new+=("$(run new "$vorlix" "" "$t")")
    old+=("$(run old "$vorlix" by-path "$t")")
    [ -z "$before" ] || prev+=("$(run before "$before" "" "$t")")
    gst+=("$( (cd "$t" && taskset -c "$cores" /usr/bin/time -f '%e' git status --porcelain 2>&1 >/dev/null) | tail -n 1)")
  done
  echo "  $(grep -o '"total_files_scanned": *[0-9]*' "$work/new.json"), $(grep -o '"ignored_files_skipped": *[0-9]*' "$work/new.json"), $(grep -o '"files_selected": *[0-9]*' "$work/new.json")"
  echo "  open directory (default): $(printf '%s\n' "${new[@]}" | median) s   (runs: ${new[*]})"
  echo "  by path (VORLIX_SCAN=by-path): $(printf '%s\n' "${old[@]}" | median) s   (runs: ${old[*]})"
  [ -z "$before" ] || echo "  --before build: $(printf '%s\n' "${prev[@]}" | median) s   (runs: ${prev[*]})"
  echo "  git status: $(printf '%s\n' "${gst[@]}" | median) s"
  if cmp -s "$work/new.json" "$work/old.json" && { [ -z "$before" ] || cmp -s "$work/new.json" "$work/before.json"; }; then
    echo "  -o json eval code . -r --dry-run: identical ($(wc -c <"$work/new.json") bytes, sha256 $(sha256sum <"$work/new.json" | cut -c1-16))"
  else
    echo "  -o json eval code . -r --dry-run: the outputs DIFFER" >&2
    status=1
  fi
  if [ "$t" = "${trees[0]}" ]; then
    echo "  strace -c -f, open directory: $(syscalls "$vorlix" "" "$t")"
    echo "  strace -c -f, by path:        $(syscalls "$vorlix" by-path "$t")"
    [ -z "$before" ] || echo "  strace -c -f, --before build: $(syscalls "$before" "" "$t")"
  fi
done
exit "$status"
