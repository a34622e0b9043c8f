#!/usr/bin/env bash
# Times `vorlix eval code . -r --dry-run` on large work trees made of real Python sources, with the
# ignore check asking git only about untracked files (the default) and about every path
# (VORLIX_IGNORE_CHECK=every-path, the earlier method), and checks that both print the same JSON.
# Usage: bench/ignore_check.sh [--old-up-to FILES] [SIZE...]
#   SIZE: files in a tree (default 10000 100000). Each tree holds copies of the Python sources of
#   this machine (standard library and dist-packages), committed in three commits, plus 2% untracked
#   files of which half are ignored by a .gitignore.
#   --old-up-to FILES: time the every-path method only on trees up to FILES files (default 100000;
#   its time grows with the square of the tree).
# VORLIX_BIN names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
vorlix="${VORLIX_BIN:-$(pwd)/${VORLIX_BUILD_DIR:-build}/vorlix}"
[ -x "$vorlix" ] || { echo "build first: scripts/build" >&2; exit 1; }
source bench/trees.sh
old_up_to=100000
if [ "${1:-}" = "--old-up-to" ]; then old_up_to=$2; shift 2; fi
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(10000 100000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # run METHOD OUT: the dry run in $tree; prints "<seconds> <peak KB>"
  (cd "$tree" && env -u CI -u GITHUB_ACTIONS -u GITLAB_CI -u VORLIX_API_KEY VORLIX_NO_UPDATE_CHECK=1 \
    VORLIX_IGNORE_CHECK="$1" /usr/bin/time -f '%e %M' -o "$work/time" "$vorlix" -o json eval code . -r --dry-run >"$2")
  cat "$work/time"
}

for size in "${sizes[@]}"; do
  tree="$work/tree$size"
  mkdir -p "$tree"
  nsources=$(ignore_tree "$tree" "$size")
  files=$(cd "$tree" && find . -name '*.py' -not -path './.git/*' | wc -l)
  echo "tree of $files Python files ($(git -C "$tree" ls-files | wc -l) tracked) from $nsources real sources"
  read -r secs kb < <(run untracked-only "$work/new.json")
  echo "  untracked only: $secs s, peak $kb KB, $(grep -o '"ignored_files_skipped": *[0-9]*' "$work/new.json")"
  if [ "$size" -le "$old_up_to" ]; then
    read -r secs kb < <(run every-path "$work/old.json")
    echo "  every path:     $secs s, peak $kb KB"
    if cmp -s "$work/new.json" "$work/old.json"; then
      echo "  -o json eval code . -r --dry-run: identical ($(wc -c <"$work/new.json") bytes)"
    else
      echo "  -o json eval code . -r --dry-run: the two methods DIFFER" >&2
      exit 1
    fi
  fi
  rm -rf "$tree"
done
