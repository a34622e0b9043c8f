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

# ignore_tree DIR FILES: a work tree of FILES Python files made of copies of this machine's Python
# sources (standard library and dist-packages) in directories copy<N>/, committed in three commits,
# plus 2% untracked files of which half are ignored by a .gitignore.
ignore_tree() {
  local tree=$1 want=$2 n=0 copy=0 tracked untracked take f i sources
  mapfile -d '' sources < <(find /usr/lib/python3/dist-packages /usr/lib/python3.[0-9]* -name '*.py' \
    -not -path '*/__pycache__/*' -size -200k -print0 2>/dev/null | sort -z)
  [ "${#sources[@]}" -gt 0 ] || { echo "no Python sources found under /usr/lib" >&2; return 1; }
  untracked=$((want / 50))
  tracked=$((want - untracked))
  git_q "$tree" init -q -b main
  while [ "$n" -lt "$tracked" ]; do
    take=$((tracked - n < ${#sources[@]} ? tracked - n : ${#sources[@]}))
    mkdir -p "$tree/copy$copy"
    printf '%s\0' "${sources[@]:0:$take}" | xargs -0 cp --parents -t "$tree/copy$copy"
    n=$((n + take))
    copy=$((copy + 1))
    # Three commits, so that the tree has some history to read.
    if [ "$copy" -le 2 ]; then git_q "$tree" add -A && git_q "$tree" commit -q --allow-empty -m "copy $copy"; fi
  done
  git_q "$tree" add -A && git_q "$tree" commit -q --allow-empty -m "the rest"
  printf 'local_*.py\nbuild/\n' >"$tree/.gitignore"
  git_q "$tree" add .gitignore && git_q "$tree" commit -q -m "ignore rules"
  for i in $(seq "$untracked"); do
    case $((i % 4)) in
      0) f="$tree/scratch/draft_$i.py" ;;
      1) f="$tree/copy0/usr/local_$i.py" ;;
      2) f="$tree/build/out_$i.py" ;;
      3) f="$tree/copy0/usr/new_$i.py" ;;
    esac
    mkdir -p "${f%/*}"
    echo "value_$i = $i" >"$f"
  done
  echo "${#sources[@]}"
}
