# A large real code base with a long history, for the benchmarks of commit records and context
# bundles. Sourced by the bench scripts; nothing from it is ever committed to this repository.
#
# The tree is real Python source that Debian packages ship: SQLAlchemy and Django (installed with
# apt-get when missing and run as root) beside the system's Python standard library. The history
# is made by a script, the same on every run: a base commit holds part of the tree, then every
# commit adds a held-back module or edits real files (a line changed, removed or added), now and
# then moves a file, and every ninth commit is a merge of a short side branch, so that a range of
# 1,000 commits holds merges, renames and files changed many times.

python_site_packages() {
  local missing=()
  for p in python3-sqlalchemy python3-django; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || { echo "needs ${missing[*]} (apt-get install as root)" >&2; return 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
  fi
}

# history_repo DIR [COMMITS]: the repository, with about COMMITS commits (default 1500) after the base.
history_repo() {
  local repo=$1 commits=${2:-1500} stdlib site=/usr/lib/python3/dist-packages
  python_site_packages || return 1
  stdlib=$(ls -d /usr/lib/python3.[0-9]* 2>/dev/null | sort -V | tail -n 1)
  mkdir -p "$repo"
  (cd "$stdlib" && find . -name '*.py' -not -path '*/__pycache__/*' -not -path './test/*' \
     -not -path './site-packages/*' -not -path './dist-packages/*' -not -path './config-*' -print0 |
     xargs -0 cp --parents -t "$repo")
  (cd "$site" && find sqlalchemy django -name '*.py' -not -path '*/__pycache__/*' -print0 | xargs -0 cp --parents -t "$repo")

  export GIT_AUTHOR_DATE="2026-01-01T00:00:00Z" GIT_COMMITTER_DATE="2026-01-01T00:00:00Z"
  g() { git -C "$repo" -c user.name=Bench -c user.email=bench@example.com -c commit.gpgsign=false "$@"; }
  g init -q -b main
  # One module in seven is held back and added later, each in a commit of its own.
  local held="$repo.held"
  mkdir -p "$held"
  (cd "$repo" && find . -name '*.py' | sort | awk 'NR % 7 == 3' | while read -r f; do
     mkdir -p "$held/$(dirname "$f")"; mv "$f" "$held/$f"; done)
  g add -A && g commit -qm "base"
  mapfile -t files < <(cd "$repo" && git ls-files '*.py')
  mapfile -t later < <(cd "$held" && find . -name '*.py' | sort | sed 's|^\./||')

  local i=0 n=${#files[@]} added=0 f
  edit_one() {  # edit_one SEED: a line of a real file changed, removed or added
    local f=${files[$(( ($1 * 7919) % n ))]} lines
    [ -f "$repo/$f" ] || return 0
    lines=$(wc -l <"$repo/$f")
    [ "$lines" -gt 2 ] || { printf '# note %d\n' "$1" >>"$repo/$f"; return 0; }
    local at=$(( ($1 * 104729) % lines + 1 ))
    case $(( $1 % 3 )) in
      0) sed -i "${at}s/\$/  # revised $1/" "$repo/$f" ;;
      1) sed -i "${at}d" "$repo/$f" ;;
      2) sed -i "${at}a # added $1" "$repo/$f" ;;
    esac
  }
  while [ "$i" -lt "$commits" ]; do
    i=$((i + 1))
    export GIT_AUTHOR_DATE="@$((1767225600 + i * 60)) +0000" GIT_COMMITTER_DATE="@$((1767225600 + i * 60)) +0000"
    if [ $((i % 9)) -eq 0 ]; then
      # A short side branch of two commits, merged back without fast-forward.
      g checkout -q -b "side$i"
      edit_one $((i * 31)); g commit -qam "side work $i: first"
      edit_one $((i * 37)); g commit -qam "side work $i: second"
      g checkout -q main
      edit_one $((i * 41)); g commit -qam "main work $i"
      g merge -q --no-ff --no-edit "side$i" || { echo "merge $i failed" >&2; return 1; }
      g branch -q -D "side$i"
    elif [ $((i % 5)) -eq 0 ] && [ "$added" -lt ${#later[@]} ]; then
      f=${later[$added]}; added=$((added + 1))
      mkdir -p "$repo/$(dirname "$f")" && mv "$held/$f" "$repo/$f"
      g add -- "$f" && g commit -qm "add $f"
    elif [ $((i % 97)) -eq 0 ]; then
      f=${files[$(( (i * 13) % n ))]}
      [ -f "$repo/$f" ] && g mv "$f" "${f%.py}_moved.py" && files[$(( (i * 13) % n ))]="${f%.py}_moved.py"
      g commit -qam "move $f"
    else
      edit_one "$i"; edit_one $((i + 5000))
      g commit -qam "edit $i

Changes a few lines of real files, so that the numstat figures and the context are real."
    fi
  done
  rm -rf "$held"
}
