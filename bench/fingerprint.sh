#!/usr/bin/env bash
# Times `vorlix fingerprint --dry-run` beside cloc, a line counter users already know, on the same
# large real tree, and compares what the two count. Counting lines should be limited by reading the
# files, so the figures are taken with a warm page cache (one untimed run of each first).
# Usage: bench/fingerprint.sh [RUNS] [--system | --tree DIR]
#   default (--system): this machine's Python standard library and C headers (/usr/lib/python3.*,
#   /usr/include) committed into a temporary git repository; --tree: an existing work tree as it is.
# RUNS (default 3) timed runs of each; the median is reported. VORLIX_BIN names another binary.
# Needs cloc (Debian package `cloc`): installed here when missing and this runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
vorlix="${VORLIX_BIN:-$(pwd)/${VORLIX_BUILD_DIR:-build}/vorlix}"
[ -x "$vorlix" ] || { echo "build first: scripts/build" >&2; exit 1; }
if ! command -v cloc >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends cloc >/dev/null
  else
    echo "cloc is needed: sudo apt-get install cloc" >&2
    exit 1
  fi
fi
source bench/trees.sh
runs=${1:-3}
shift || true

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
case "${1:---system}" in
  --system)
    stdlib=$(ls -d /usr/lib/python3.[0-9]* | sort -V | tail -n 1)
    mkdir -p "$tree/python" "$tree/include"
    cp -r "$stdlib/." "$tree/python/"
    cp -r /usr/include/. "$tree/include/"
    git_q "$tree" init -q -b main
    git_q "$tree" add -A
    git_q "$tree" commit -q -m "system sources"
    what="$stdlib and /usr/include" ;;
  --tree) rm -rf "$tree"; tree=$(cd "$2" && pwd); trap - EXIT; what="$tree" ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac

# The command's own extension and skip sets, so that cloc counts the same files.
exts=bash,c,cpp,cs,css,go,h,hpp,html,java,js,jsx,kt,php,py,rb,rs,scala,scss,sh,sql,svelte,swift,tf,toml,ts,tsx,vue,yaml,yml,zsh
skip=.cache,.git,.mypy_cache,.next,.pytest_cache,.tox,.venv,__pycache__,bin,build,dist,node_modules,obj,target,vendor,venv
fingerprint() {
  (cd "$tree" && env -u CI -u GITHUB_ACTIONS -u GITLAB_CI -u VORLIX_API_KEY VORLIX_NO_UPDATE_CHECK=1 \
    "$vorlix" "$@" fingerprint --dry-run)
}
count_with_cloc() { cloc --quiet --skip-uniqueness --include-ext="$exts" --exclude-dir="$skip" "$@" "$tree"; }
# The floor: reading the same files and nothing else (find's walk, then cat).
read_only() {
  local prune=() names=() d e
  for d in ${skip//,/ }; do prune+=(-name "$d" -o); done
  for e in ${exts//,/ }; do names+=(-iname "*.$e" -o); done
  find "$tree" -mindepth 1 -type d \( "${prune[@]}" -name '.*' \) -prune -o \
    -type f \( "${names[@]}" -false \) -print0 | xargs -0 cat
}

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f s", ns / 1e9 }'; }
time_runs() {  # time_runs COMMAND...: the median of $runs runs, in nanoseconds, after one warm-up
  "$@" >/dev/null
  for _ in $(seq "$runs"); do
    local start; start=$(now)
    "$@" >/dev/null
    echo $(($(now) - start))
  done | median
}

ours=$(fingerprint -o json)
ours_files=$(grep -o '"total_files": *[0-9]*' <<<"$ours" | grep -o '[0-9]*$')
ours_lines=$(grep -o '"total_lines": *[0-9]*' <<<"$ours" | grep -o '[0-9]*$')
cloc_sum=$(count_with_cloc --csv | awk -F, '$2 == "SUM" { print $1, $3 + $4 + $5 }')
peak_kb=unknown
if [ -x /usr/bin/time ]; then
  peak_kb=$( { /usr/bin/time -f '%M' bash -c "cd '$tree' && VORLIX_NO_UPDATE_CHECK=1 '$vorlix' fingerprint --dry-run >/dev/null"; } 2>&1 | tail -n 1)
fi

echo "tree: $what"
echo "vorlix fingerprint: $ours_files files, $ours_lines lines (blank, comment and code lines)"
echo "cloc:               ${cloc_sum% *} files, ${cloc_sum#* } lines (blank + comment + code)"
t_ours=$(time_runs fingerprint)
t_cloc=$(time_runs count_with_cloc)
t_read=$(time_runs read_only)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "median of $runs, warm cache:"
echo "  vorlix fingerprint --dry-run  $(secs "$t_ours")"
echo "  cloc                          $(secs "$t_cloc")   (cloc / vorlix: $(ratio "$t_cloc" "$t_ours")x)"
echo "  find + cat of the same files  $(secs "$t_read")   (vorlix / reading alone: $(ratio "$t_ours" "$t_read")x)"
echo "vorlix fingerprint --dry-run peak memory: ${peak_kb} KB"
