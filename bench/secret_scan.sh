#!/usr/bin/env bash
# The credential scanner beside two well-known secret scanners: secretlint with its recommended preset
# and detect-secrets 1.5.0 (run with --no-verify, which also keeps it off the network). Each scans the
# tracked files of every repository given and of a seeded corpus of planted fake credentials and
# decoys (bench/secret_corpus.py); the script prints, per tool, the lines flagged in each repository,
# recall and precision on the corpus, and the time.
#
# Usage: bench/secret_scan.sh [--seed N] [--list TOOL] [--tools LIST] [REPO...]
#   REPO: git repositories (bare or with a work tree); each is cloned at its HEAD into a temporary
#     directory, so that every tool sees the same tracked files.
#   --seed N: the corpus's seed (default 7).
#   --list TOOL: also print every line TOOL flagged outside the corpus's planted values, and the
#     planted values it missed (vorlix, secretlint or detect-secrets; never a value, only where).
#   --tools LIST: comma-separated subset of vorlix,secretlint,detect-secrets (default all).
# The peers are installed on first use under VORLIX_BENCH_CACHE (default ~/.cache/vorlix-bench):
# secretlint and its preset with npm; detect-secrets from a checkout of its public source repository
# at tag v1.5.0 named by DETECT_SECRETS_SRC, installed with pip into a virtual environment that sees
# the system's Python packages (python3-venv, python3-yaml and python3-requests from Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
seed=7
list_tool=""
tools="vorlix,secretlint,detect-secrets"
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed=$2; shift 2 ;;
    --list) list_tool=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
repos=("$@")
uses() { [[ ",$tools," == *",$1,"* ]]; }

cache="${VORLIX_BENCH_CACHE:-$HOME/.cache/vorlix-bench}"
mkdir -p "$cache"
bench="${VORLIX_BUILD_DIR:-build}/bench/bench_secret_scan"
if uses vorlix; then
  [ -x "$bench" ] || scripts/build -DVORLIX_BUILD_BENCH=ON >/dev/null
  [[ "$bench" = /* ]] || bench="$here/$bench"
fi
secretlint="$cache/secretlint/node_modules/.bin/secretlint"
if uses secretlint && [ ! -x "$secretlint" ]; then
  command -v npm >/dev/null || { echo "secretlint needs npm (apt-get install npm)" >&2; exit 1; }
  mkdir -p "$cache/secretlint"
  (cd "$cache/secretlint" && npm install --silent --no-audit --no-fund secretlint \
    @secretlint/secretlint-rule-preset-recommend >/dev/null)
fi
detect_secrets="$cache/detect-secrets/bin/detect-secrets"
if uses detect-secrets && [ ! -x "$detect_secrets" ]; then
  src="${DETECT_SECRETS_SRC:-}"
  [ -n "$src" ] || { echo "set DETECT_SECRETS_SRC to a checkout of detect-secrets at tag v1.5.0" >&2; exit 1; }
  /usr/bin/python3 -m venv --system-site-packages "$cache/detect-secrets"
  "$cache/detect-secrets/bin/pip" install -q --no-deps --no-build-isolation --no-index "$src"
fi
if uses detect-secrets; then
  version=$("$detect_secrets" --version)
  [ "$version" = "1.5.0" ] || { echo "detect-secrets is $version, not 1.5.0" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{"rules":[{"id":"@secretlint/secretlint-rule-preset-recommend"}]}\n' >"$work/secretlintrc.json"

# Each runner is called in the repository's work tree and prints the flagged lines as path<TAB>line,
# paths relative to the tree.
run_vorlix() { git ls-files -z | "$bench" --files 2>/dev/null | sed -E 's/^(.*):([0-9]+)\t.*$/\1\t\2/'; }
run_secretlint() {
  # Paths go in as arguments, a few thousand at a time; secretlint exits 1 when it finds something.
  git ls-files -z | xargs -0 -n 2000 "$secretlint" --secretlintrc "$work/secretlintrc.json" \
    --format unix --no-color 2>/dev/null |
    awk -v prefix="$PWD/" 'index($0, prefix) == 1 && match($0, /:[0-9]+:[0-9]+: /) {
      split(substr($0, RSTART + 1), at, ":"); print substr($0, length(prefix) + 1, RSTART - length(prefix) - 1) "\t" at[1] }' || true
}
run_detect_secrets() {
  "$detect_secrets" scan --no-verify 2>/dev/null | /usr/bin/python3 -c '
import json, sys
for path, found in json.load(sys.stdin)["results"].items():
    for f in found:
        print(path + "\t" + str(f["line_number"]))'
}

# scan TOOL TREE OUT: the tool's flagged lines, unique, into OUT; its time in seconds on standard output.
scan() {
  local tool=$1 tree=$2 out=$3 start end
  start=$(date +%s.%N)
  (cd "$tree" && "run_${tool//-/_}") | sort -u >"$out"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

selected=()
for t in vorlix secretlint detect-secrets; do uses "$t" && selected+=("$t"); done

corpus="$work/corpus"
/usr/bin/python3 bench/secret_corpus.py "$seed" "$corpus" "$work/truth.tsv" 2>"$work/corpus.txt"
git_q() { git -C "$1" -c user.name=bench -c user.email=bench@example.com -c commit.gpgsign=false "${@:2}" >/dev/null; }
git_q "$corpus" init -q -b main && git_q "$corpus" add -A && git_q "$corpus" commit -q -m corpus
cat "$work/corpus.txt"

echo
printf '%-24s %8s' "repository" "files"
for t in "${selected[@]}"; do printf ' %22s' "$t (lines, s)"; done
echo
declare -A total_lines total_time
for repo in "${repos[@]}"; do
  # A mirror laid out as OWNER+NAME/repo is named OWNER/NAME.
  name=$(basename "$repo")
  [ "$name" != "repo" ] || name=$(basename "$(dirname "$repo")")
  name=${name%.git}
  name=${name/+//}
  tree="$work/trees/${name//\//+}"
  git clone -q "$repo" "$tree"
  printf '%-24s %8s' "$name" "$(git -C "$tree" ls-files | wc -l)"
  for t in "${selected[@]}"; do
    seconds=$(scan "$t" "$tree" "$work/$t.${name//\//+}.txt")
    lines=$(wc -l <"$work/$t.${name//\//+}.txt")
    total_lines[$t]=$(( ${total_lines[$t]:-0} + lines ))
    total_time[$t]=$(awk -v a="${total_time[$t]:-0}" -v b="$seconds" 'BEGIN { printf "%.3f", a + b }')
    printf ' %14s %7.2f' "$lines" "$seconds"
    if [ "$t" = "$list_tool" ]; then sed "s|^|    $name/|" "$work/$t.${name//\//+}.txt" >>"$work/listing.txt"; fi
  done
  echo
done
if [ "${#repos[@]}" -gt 0 ]; then
  printf '%-24s %8s' "all" ""
  for t in "${selected[@]}"; do printf ' %14s %7.2f' "${total_lines[$t]}" "${total_time[$t]}"; done
  echo
  if [ -s "$work/listing.txt" ]; then echo "lines $list_tool flagged in the repositories:"; cat "$work/listing.txt"; fi
fi

echo
echo "corpus (seed $seed): $(wc -l <"$work/truth.tsv") planted values, $(cut -f4 "$work/truth.tsv" | sort -u | wc -l) kinds"
printf '%-16s %8s %8s %10s %10s %8s\n' "tool" "found" "flagged" "recall" "precision" "seconds"
for t in "${selected[@]}"; do
  seconds=$(scan "$t" "$corpus" "$work/$t.corpus.txt")
  /usr/bin/python3 - "$work/truth.tsv" "$work/$t.corpus.txt" "$t" "$seconds" "$list_tool" <<'EOF'
import sys
truth_path, flagged_path, tool, seconds, list_tool = sys.argv[1:]
planted = []
for line in open(truth_path):
    path, first, last, kind = line.rstrip("\n").split("\t")
    planted.append((path, int(first), int(last), kind))
flagged = set()
for line in open(flagged_path):
    path, number = line.rstrip("\n").split("\t")
    flagged.add((path, int(number)))
def inside(p, n):
    return any(p == path and first <= n <= last for path, first, last, _ in planted)
true = {f for f in flagged if inside(*f)}
found = [v for v in planted if any(p == v[0] and v[1] <= n <= v[2] for p, n in flagged)]
recall = len(found) / len(planted)
precision = len(true) / len(flagged) if flagged else 1.0
print(f"{tool:<16} {len(found):>8} {len(flagged):>8} {recall:>9.1%} {precision:>10.1%} {float(seconds):>8.2f}")
if tool == list_tool:
    for p, n in sorted(flagged - true):
        print(f"    false: {p}:{n}")
    for v in planted:
        if v not in found:
            print(f"    missed: {v[0]}:{v[1]} {v[3]}")
EOF
done
