#!/usr/bin/env bash
# Full-context preparation read the shared way and the per-commit way, with the bundles of both
# compared: first on a large real repository with a long history (bench/history_repo.sh), over
# HEAD~50..HEAD~40 (the merged side commits included), then on a real Python code base whose last
# ten commits look like ordinary work (packages added, modules edited, one deleted), then on this
# project's own clone.
#
#   bench/context_bundle.sh [--repo DIR | --keep DIR] [PYTHON_SOURCE_DIR]
# --repo reuses a long-history repository made before; --keep makes it in DIR and leaves it there.
# PYTHON_SOURCE_DIR defaults to the system's Python standard library.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${VORLIX_BUILD_DIR:-build}/bench/bench_context_bundle"
[ -x "$bench" ] || scripts/build -DVORLIX_BUILD_BENCH=ON >/dev/null
source bench/history_repo.sh

history=""
case "${1:-}" in
  --repo) history=$(cd "$2" && pwd); shift 2 ;;
  --keep) history_repo "$2"; history=$(cd "$2" && pwd); shift 2 ;;
esac
if [ -z "$history" ]; then
  long=$(mktemp -d)
  trap 'rm -rf "$long"' EXIT
  history="$long/repo"
  history_repo "$history"
fi
echo "== long history: $(git -C "$history" ls-files '*.py' | wc -l) Python files, HEAD~50..HEAD~40"
"$bench" "$history" --range HEAD~50..HEAD~40 --runs 3

src="${1:-}"
if [ -z "$src" ]; then
  for d in /usr/lib/python3.*; do [ -f "$d/argparse.py" ] && src="$d" && break; done
fi
if [ -z "$src" ] || [ ! -d "$src" ]; then
  echo "no Python code base found; pass a directory of Python sources" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work" ${long:+"$long"}' EXIT
repo="$work/repo"
mkdir -p "$repo"
# Python sources only, without the standard library's own test suite and build leftovers.
(cd "$src" && find . -name '*.py' -not -path '*/__pycache__/*' -not -path './test/*' \
   -not -path './site-packages/*' -not -path './dist-packages/*' -not -path './config-*' -print0) |
  (cd "$src" && xargs -0 cp --parents -t "$repo")

# Fixed identities and dates give the same commits, and so the same bundle digest, on every run.
export GIT_AUTHOR_DATE="2026-01-01T00:00:00Z" GIT_COMMITTER_DATE="2026-01-01T00:00:00Z"
g() { git -C "$repo" -c user.name=Bench -c user.email=bench@example.com -c commit.gpgsign=false "$@"; }
g init -q -b main
held="$work/held"
mkdir -p "$held"
for p in json logging http email; do [ -d "$repo/$p" ] && mv "$repo/$p" "$held/$p"; done
g add -A && g commit -qm "base"

add_package() { mv "$held/$1" "$repo/$1"; g add -A; g commit -qm "add $1"; }
edit() {
  local msg="$1"; shift
  for f in "$@"; do [ -f "$repo/$f" ] && printf '\n# %s\n' "$msg" >>"$repo/$f"; done
  g add -A; g commit -qm "$msg"
}
add_package json
add_package logging
edit "tune the event loop" asyncio/tasks.py asyncio/events.py
add_package http
edit "argparse help" argparse.py
add_package email
edit "collections and futures" collections/__init__.py concurrent/futures/_base.py concurrent/futures/thread.py
g rm -q antigravity.py && g commit -qm "drop the easter egg"
edit "json codecs" json/decoder.py json/encoder.py
edit "import machinery" importlib/__init__.py importlib/_bootstrap.py importlib/util.py

echo "== $(find "$repo" -name '*.py' | wc -l) Python files from $src, last 10 commits"
"$bench" "$repo" --commits 10
echo "== this project's own history, last 10 commits (or as many as there are)"
"$bench" . --commits 10
