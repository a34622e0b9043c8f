#!/usr/bin/env bash
# A long full-context submission through the plain endpoint, as users run it: `vorlix submit
# --full-context RANGE` in a clone of a real repository, against the stand-in service. Prints the
# number of requests, the largest request body, the wall time and the peak memory of the client;
# with --before, the same for another build (say, of an older commit) in the same sitting, and
# checks that both sent the same commit records in the same order (the bundles' retrieval_ms, a
# timing, left out).
#
#   bench/submit_range.sh REPO [RANGE] [--before BINARY]
# REPO is a git working copy (it is not changed: the remote is given with --project-id's project);
# RANGE defaults to HEAD~100..HEAD.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/standin.sh
repo=$(cd "$1" && pwd)
shift
range=HEAD~100..HEAD
if [ $# -gt 0 ] && [ "$1" != "--before" ]; then range=$1; shift; fi
before=""
if [ "${1:-}" = "--before" ]; then before=$(realpath "$2"); fi

start_standin --control --no-seed
url=$standin_url
export HOME=$work VORLIX_API_URL=$url VORLIX_API_KEY=vorlix-dev-key VORLIX_NO_UPDATE_CHECK=1

echo "== $(git -C "$repo" rev-list --count "$range") commits in $range of $(basename "$repo")"
run() {  # run LABEL BINARY: one submission on a fresh stand-in; figures, and the records sent into $work/LABEL.json
  local label=$1 bin=$2 project
  curl -fsS -H "Content-Type: application/json" -d "{}" "$url/_devserver/reset" >/dev/null
  project=$(curl -fsS -X POST -H "Authorization: ApiKey vorlix-dev-key" -H "Content-Type: application/json" \
              -d '{"name": "bench"}' "$url/v1/projects" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  local s e
  s=$(date +%s%N)
  (cd "$repo" && /usr/bin/time -f "%M" -o "$work/$label.rss" "$bin" submit --full-context --project-id "$project" \
     "$range" >"$work/$label.out" 2>"$work/$label.err") || { cat "$work/$label.err" >&2; return 1; }
  e=$(date +%s%N)
  curl -fsS "$url/_devserver/requests" | python3 -c '
import json, sys
requests = [r for r in json.load(sys.stdin) if r["method"] == "POST" and "/commits/submit" in r["path"]]
sizes = [len(r["body"].encode()) for r in requests]
commits = []
for r in requests:
    for c in json.loads(r["body"])["commits"]:
        c.get("context_bundle", {}).get("stats", {}).pop("retrieval_ms", None)
        commits.append(c)
json.dump(commits, open(sys.argv[1], "w"), sort_keys=True)
print("%d request(s) of %s commits; largest body %.2f MiB" % (len(requests),
      "+".join(str(len(json.loads(r["body"])["commits"])) for r in requests), max(sizes) / 1048576))
' "$work/$label.json" | sed "s/^/$label: /"
  echo "$label: $(( (e - s) / 1000000 )) ms, peak memory $(awk '{ printf "%.1f MiB", $1 / 1024 }' "$work/$label.rss")," \
       "$(tail -n 1 "$work/$label.out")"
}
[ -n "$before" ] && run before "$before"
run after "$after"
if [ -n "$before" ]; then
  if cmp -s "$work/before.json" "$work/after.json"; then echo "same records sent: yes"; else echo "same records sent: no"; exit 1; fi
fi
