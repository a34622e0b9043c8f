# Real code bases for the benchmarks, committed into temporary git repositories. Sourced by the
# bench scripts; nothing downloaded is ever committed to this repository.

git_q() { git -C "$1" -c user.name=bench -c user.email=bench@example.com -c commit.gpgsign=false "${@:2}" >/dev/null; }

# python_tree DIR: a few hundred modules of the Python standard library installed on this machine, in
# four commits so that recency has history to read.
python_tree() {
  local tree=$1 stdlib
  stdlib=$(ls -d /usr/lib/python3.[0-9]* 2>/dev/null | sort -V | tail -n 1)
  [ -n "$stdlib" ] || { echo "no Python standard library found under /usr/lib" >&2; return 1; }
  copy() { (cd "$stdlib" && find "$@" -name '*.py' -not -path '*/__pycache__/*' -print0 | xargs -0 cp --parents -t "$tree"); }
  git_q "$tree" init -q -b main
  copy . -maxdepth 1
  git_q "$tree" add -A && git_q "$tree" commit -q -m "modules"
  copy email json logging http urllib
  git_q "$tree" add -A && git_q "$tree" commit -q -m "packages"
  copy asyncio xml unittest importlib concurrent
  git_q "$tree" add -A && git_q "$tree" commit -q -m "more packages"
  for f in $(cd "$tree" && git ls-files '*.py' | awk 'NR % 17 == 0'); do echo "# touched" >>"$tree/$f"; done
  git_q "$tree" commit -q -am "touch some files"
  echo "python standard library ($stdlib)"
}

# npm_tree DIR PACKAGE@VERSION: the TypeScript sources (src/) of an npm package and its package.json,
# in two commits. Needs npm and the registry.
npm_tree() {
  local tree=$1 package=$2 work
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent "$package" >/dev/null 2>&1 && tar xzf ./*.tgz) || { rm -rf "$work"; echo "npm pack $package failed" >&2; return 1; }
  [ -d "$work/package/src" ] || { rm -rf "$work"; echo "$package ships no src/" >&2; return 1; }
  git_q "$tree" init -q -b main
  cp -r "$work/package/src" "$work/package/package.json" "$tree/"
  rm -rf "$work"
  git_q "$tree" add -A && git_q "$tree" commit -q -m "sources"
  for f in $(cd "$tree" && git ls-files | awk 'NR % 13 == 0'); do echo "// touched" >>"$tree/$f"; done
  git_q "$tree" commit -q -am "touch some files"
  echo "$package (TypeScript sources from npm)"
}

# describe DIR: files and lines of the Python, TypeScript and JavaScript files git tracks
describe() {
  local files lines
  files=$(git -C "$1" ls-files -- '*.py' '*.ts' '*.tsx' '*.js' '*.jsx' | wc -l)
  lines=$(cd "$1" && git ls-files -z -- '*.py' '*.ts' '*.tsx' '*.js' '*.jsx' | xargs -0 cat | wc -l)
  echo "$files code files, $lines lines, $(git -C "$1" rev-list --count HEAD) commits"
}
