#!/usr/bin/env bash
# The build-and-test loop of a checkout: a clean build of every target (configured as scripts/build
# configures a new directory, no compiler cache), the rebuild after one test file is edited (each of
# EDITED in turn: touched, then every target built), and the whole suite at -j2. Prints wall and CPU
# seconds (children included) of each step.
#
#   bench/build_loop.sh [--tree DIR] [--cxx COMPILER] [--suite-runs N] [--cores LIST]
# --tree measures another checkout (say, a work tree of an older commit) the same way, so that the
# two can take turns in one sitting; --cxx picks the compiler (default: what scripts/build picks);
# --cores runs every step on those cores alone (taskset's list, e.g. 0,1), so that a machine with
# more cores measures what a two-core one does: the suite's processes would otherwise spread out.
# The build directory is temporary and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
cxx=""
suite_runs=1
pin=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree=$(realpath "$2"); shift 2 ;;
    --cxx) cxx="$2"; shift 2 ;;
    --suite-runs) suite_runs="$2"; shift 2 ;;
    --cores) pin=(taskset -c "$2"); "${pin[@]}" true || exit 2; shift 2 ;;
    *) echo "usage: bench/build_loop.sh [--tree DIR] [--cxx COMPILER] [--suite-runs N] [--cores LIST]" >&2; exit 2 ;;
  esac
done
edited=(${EDITED:-tests/unit/cli_test.cpp tests/unit/config_test.cpp tests/e2e/submit_test.cpp})

build=$(mktemp -d)
trap 'rm -rf "$build" "$build.time"' EXIT
unset CMAKE_CXX_COMPILER_LAUNCHER

# timed LABEL CMD...: runs CMD (on the chosen cores), its output discarded, and prints LABEL with
# wall and CPU seconds.
timed() {
  local label="$1"; shift
  /usr/bin/time -o "$build.time" -f '%e %U %S' "${pin[@]}" "$@" >/dev/null 2>&1 || { echo "$label: failed" >&2; exit 1; }
  awk -v l="$label" '{ printf "%-44s wall %7.1f s   cpu %7.1f s\n", l, $1, $2 + $3 }' "$build.time"
}

if [ -n "$cxx" ]; then export CXX="$cxx"; fi
(cd "$tree" && VORLIX_BUILD_DIR="$build" timed "clean build" scripts/build)
echo "tree: $tree at $(git -C "$tree" rev-parse --short HEAD)," \
  "compiler: $(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
for file in "${edited[@]}"; do
  touch "$tree/$file"
  timed "edit $(basename "$file"), rebuild" cmake --build "$build" -j 2
done
for _ in $(seq "$suite_runs"); do
  timed "suite (ctest -j2)" ctest --test-dir "$build" -j 2 --timeout 300
done
