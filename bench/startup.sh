#!/usr/bin/env bash
# Start-up of the program beside an empty process: `vorlix --version` and a completion answer that
# needs no service (`_VORLIX_COMPLETE=bash_complete vorlix su`), each run BATCH times in a row from
# one shell loop, beside `/bin/true` run the same way, so the shell's own cost of starting a process
# is in every figure; the batches of all of them take turns. Prints the median time per run over
# RUNS batches, the ratio to /bin/true, the shared libraries the binary loads at start, and whether
# libcurl was loaded.
#
#   bench/startup.sh [RUNS] [--before BINARY]
# --before times another build (say, of an older commit) in the same sitting and checks that both
# print the same bytes for both commands.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VORLIX_BUILD_DIR:-build}"
[ -x "$build/vorlix" ] || scripts/build >/dev/null
after=$(cd "$build" && pwd)/vorlix
runs=${1:-7}
shift || true
before=""
if [ "${1:-}" = "--before" ]; then before=$(realpath "$2"); fi
batch=${BATCH:-200}

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# No configuration, no update check, no terminal: the start-up alone.
export HOME=$home VORLIX_NO_UPDATE_CHECK=1
unset VORLIX_API_KEY VORLIX_API_URL CI GITHUB_ACTIONS GITLAB_CI

# batch_us CMD...: the time of one run of CMD, in microseconds, over a batch of BATCH runs.
batch_us() {
  local s e
  s=$(date +%s%N)
  for _ in $(seq "$batch"); do "$@" >/dev/null 2>&1 || true; done
  e=$(date +%s%N)
  echo $(( (e - s) / batch / 1000 ))
}
median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
complete() { _VORLIX_COMPLETE=bash_complete "$1" su; }
libraries() { ldd "$1" | grep -c '=>' || true; }
curl_loaded() {  # curl_loaded BINARY ARGS...: yes when the dynamic loader opened libcurl for the run
  local log
  log=$(LD_DEBUG=libs "$@" 2>&1 >/dev/null || true)
  case $log in *"calling init: "*libcurl*) echo yes ;; *) echo no ;; esac
}

# The batches take turns (/bin/true, then each binary's two commands), RUNS rounds of them, so that
# a machine whose speed drifts during the sitting slows every figure alike.
bins=(${before:+"$before"} "$after")
declare -A times
for _ in $(seq "$runs"); do
  times[true]+="$(batch_us /bin/true) "
  for i in "${!bins[@]}"; do
    times[version$i]+="$(batch_us "${bins[$i]}" --version) "
    times[complete$i]+="$(batch_us complete "${bins[$i]}") "
  done
done
median_of() { printf '%s\n' ${times[$1]} | median; }

true_us=$(median_of true)
echo "/bin/true: $(ms "$true_us") per run (median of $runs batches of $batch, taking turns with the binaries)"
for i in "${!bins[@]}"; do
  bin=${bins[$i]}
  label=after
  [ "$bin" = "$before" ] && label=before
  version_us=$(median_of "version$i")
  complete_us=$(median_of "complete$i")
  echo "$label ($bin): $(libraries "$bin") shared libraries linked"
  echo "  --version:          $(ms "$version_us") ($(ratio "$version_us" "$true_us") /bin/true), libcurl loaded: $(curl_loaded "$bin" --version)"
  echo "  completion answer:  $(ms "$complete_us") ($(ratio "$complete_us" "$true_us") /bin/true)," \
       "libcurl loaded: $(curl_loaded env _VORLIX_COMPLETE=bash_complete "$bin" su)"
done

if [ -n "$before" ]; then
  same=yes
  cmp -s <("$before" --version) <("$after" --version) || same=no
  cmp -s <(complete "$before") <(complete "$after") || same=no
  echo "same output (--version, completion answer): $same"
  [ "$same" = yes ]
fi
