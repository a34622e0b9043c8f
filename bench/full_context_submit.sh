#!/usr/bin/env bash
# `vorlix submit --full-context` through the real command, against the local stand-in, as a user runs
# it; beside it, in the same sitting and taking turns, a second binary (a build of an earlier commit):
#   1. a range of a real repository (HEAD~50..HEAD~40 unless told): the median wall time and the git
#      processes, with the caller search in one pass (the default) and per stem
#      (VORLIX_CALLER_SEARCH=per-stem), beside git's floor: one `git log -p` of the range and one
#      fixed-string `git grep` of the changed files' stems;
#   2. a commit that adds one Python file of 300 MB: the wall time and the peak memory of vorlix
#      itself (its VmHWM, read while it runs; git's own memory is not counted).
# The bundles themselves are compared by bench_context_bundle (bench/context_bundle.sh).
#
#   bench/full_context_submit.sh --repo DIR [--range RANGE] [--runs N] [--before BINARY] [--big-mb MB]
#                                [--big-runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/standin.sh
repo="" range="HEAD~50..HEAD~40" runs=5 before="" big_mb=300 big_runs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --repo) repo=$(cd "$2" && pwd); shift 2 ;;
    --range) range=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --big-mb) big_mb=$2; shift 2 ;;
    --big-runs) big_runs=$2; shift 2 ;;
    *) echo "usage: $0 --repo DIR [--range RANGE] [--runs N] [--before BINARY] [--big-mb MB] [--big-runs N]" >&2
       exit 2 ;;
  esac
done
big_runs=${big_runs:-$runs}
[ -n "$repo" ] || { echo "--repo DIR is needed (a clone of a real repository)" >&2; exit 2; }

start_standin --api-key bench-key
export HOME="$work/home" VORLIX_API_URL="$standin_url" VORLIX_API_KEY=bench-key
export VORLIX_NO_UPDATE_CHECK=1
unset VORLIX_CALLER_SEARCH VORLIX_COMMIT_READING VORLIX_TIMEOUT VORLIX_MAX_RETRIES
mkdir -p "$HOME"

# A clone of its own, so that its remote names a project the stand-in accepts.
clone="$work/clone"
git clone -q "$repo" "$clone"
git -C "$clone" remote set-url origin https://example.com/bench/full-context.git

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

# measure DIR BINARY [VAR=VALUE...] -- ARGS: "<ms> <peak KB> <git processes>" of one run.
measure() {
  local dir=$1 bin=$2; shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  local start end pid hwm=0 key value rest nap
  # The peak is polled with the shell's own builtins: a process started every few milliseconds (awk,
  # sleep) would take a good part of a core from the run it measures. `nap` is a pipe nobody writes,
  # which a read with a time-out waits on.
  exec {nap}<> <(:)
  start=$(date +%s%N)
  env -C "$dir" "${envs[@]}" "$bin" --debug -o json submit --full-context "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    while read -r key value rest; do
      [ "$key" = VmHWM: ] && hwm=$value
    done <"/proc/$pid/status" 2>/dev/null || true
    read -r -t 0.01 -u "$nap" || true
  done
  exec {nap}>&-
  wait "$pid" || { cat "$work/err" >&2; return 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $hwm $(grep -c '^DEBUG: git ' "$work/err")"
}

# report NAME FILE: the median time, the highest peak memory and the git processes of the runs.
report() {
  local ms peak procs
  ms=$(cut -d' ' -f1 "$2" | median)
  peak=$(cut -d' ' -f2 "$2" | sort -n | tail -n 1)
  procs=$(cut -d' ' -f3 "$2" | sort -n | tail -n 1)
  printf '  %-34s %6d ms (median of %d), peak %7.1f MB, %d git processes\n' "$1" "$ms" "$runs" \
    "$(echo "$peak / 1024" | bc -l)" "$procs"
}

echo "== $range of $(basename "$repo"): $(git -C "$clone" rev-list --count "$range") commits," \
     "$(git -C "$clone" ls-files '*.py' | wc -l) Python files"
: >"$work/a1"; : >"$work/a2"; : >"$work/b1"
for _ in $(seq "$runs"); do
  [ -n "$before" ] && measure "$clone" "$before" -- "$range" >>"$work/b1"
  measure "$clone" "$after" -- "$range" >>"$work/a1"
  measure "$clone" "$after" VORLIX_CALLER_SEARCH=per-stem -- "$range" >>"$work/a2"
done
[ -n "$before" ] && report "before" "$work/b1"
report "after, caller search per stem" "$work/a2"
report "after, caller search in one pass" "$work/a1"
# git's floor: the patches of the range and one fixed-string pass over the stems of its code files.
stems=()
while read -r s; do stems+=(-e "$s"); done < <(git -C "$clone" log --format= --name-only "$range" |
  grep -E '\.py$' | sed 's|.*/||; s|\.py$||' | sort -u)
floor=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  git -C "$clone" log -p --diff-merges=first-parent "$range" >/dev/null
  git -C "$clone" grep -F -z -a -e import --and "(" "${stems[@]}" ")" -- '*.py' >/dev/null || true
  end=$(date +%s%N)
  floor+=($(( (end - start) / 1000000 )))
done
echo "  git floor (log -p, one grep -F)    $(printf '%s\n' "${floor[@]}" | median) ms (median of $runs)"

echo "== one commit adding a Python file of $big_mb MB"
big="$work/big"
git init -q -b main "$big"
g() { git -C "$big" -c user.name=Bench -c user.email=bench@example.com -c commit.gpgsign=false "$@"; }
mkdir -p "$big/pkg"
printf 'import os\n' >"$big/pkg/__init__.py"
printf 'from pkg import huge\n' >"$big/pkg/user.py"
g add -A && g commit -qm base
awk -v mb="$big_mb" 'BEGIN { print "import os"; print "from pkg import user";
  line = "value = 12345  # a generated line of filler, as tools write them"; n = int(mb * 1048576 / (length(line) + 1));
  for (i = 0; i < n; i++) print line }' >"$big/pkg/huge.py"
g add -A && g commit -qm "add a generated module"
g remote add origin https://example.com/bench/huge.git
: >"$work/b2"; : >"$work/a3"
runs=$big_runs
for _ in $(seq "$runs"); do
  [ -n "$before" ] && measure "$big" "$before" -- HEAD >>"$work/b2"
  measure "$big" "$after" -- HEAD >>"$work/a3"
done
[ -n "$before" ] && report "before" "$work/b2"
report "after" "$work/a3"
