#!/bin/sh
# Checks that Debian packages are named only in the lists of packaging/debian/
# (one package a line, with a comment for why), so that what the README, CI
# and the tests install cannot drift apart:
#   package_lists_check.sh SOURCE_DIR     the tree
#   package_lists_check.sh --self-test    plants a package named elsewhere, and
#                                         a list line without its reason, in a
#                                         scratch tree and expects each caught
# A package named like the program it brings shows its own name in
# backquotes in its comment; outside the lists such a name is taken for the
# program, unless "package" or apt comes before it on its line. Any other
# package name outside the lists is an error wherever it is.
set -eu

check() {
  root=$1
  files=$(mktemp)
  trap 'rm -f "$files"' EXIT
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files --cached --others --exclude-standard > "$files"
  else
    (cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -type f -print |
      sed 's|^\./||') > "$files"
  fi
  lists=$(cd "$root" && ls packaging/debian/*.txt)
  others=$(grep -v -e '^packaging/debian/[^/]*\.txt$' -e '^tests/fuzz/corpus/' "$files" |
    while read -r file; do
      [ -f "$root/$file" ] && grep -Iq . "$root/$file" && printf '%s\n' "$file"
    done)
  cd "$root"
  # shellcheck disable=SC2086 # the file names hold no blanks
  awk '
    FNR == 1 { list = (FILENAME ~ /^packaging\/debian\/[^\/]*\.txt$/) }
    list {
      if ($0 ~ /^[ \t]*(#|$)/) next
      if ($0 !~ /#/) { printf "%s:%d: %s has no comment saying why\n", FILENAME, FNR, $1; bad = 1 }
      names[$1] = 1
      if (index($0, "`" $1 "`")) program[$1] = 1
      next
    }
    {
      # Where the words that make a program'\''s name a package'\''s begin.
      from = length($0) + 1
      if (match($0, /(^|[^A-Za-z_])[Pp]ackages?([^A-Za-z_'\'']|$)/) && RSTART < from) from = RSTART
      if (match($0, /(^|[^A-Za-z_-])apt(-get)?([^A-Za-z_-]|$)/) && RSTART < from) from = RSTART
      for (name in names) {
        if (named(name, program[name] ? substr($0, from) : $0)) {
          printf "%s:%d: %s named outside packaging/debian/\n", FILENAME, FNR, name
          bad = 1
        }
      }
    }
    # Whether line holds name as a word of its own: not part of a longer name,
    # a path or a file name (tmux.cpp, /usr/src/NAME, NAME-256color).
    function named(name, line,   at, rest, before, after, next2) {
      rest = line
      while ((at = index(rest, name)) > 0) {
        before = at > 1 ? substr(rest, at - 1, 1) : ""
        after = substr(rest, at + length(name), 1)
        next2 = substr(rest, at + length(name) + 1, 1)
        if (before !~ /[A-Za-z0-9_.+\/-]/ && after !~ /[A-Za-z0-9_+\/-]/ &&
            !(after == "." && next2 ~ /[A-Za-z0-9]/))
          return 1
        rest = substr(rest, at + length(name))
      }
      return 0
    }
    END { exit bad }
  ' $lists $others
}

if [ "${1:-}" = --self-test ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/packaging/debian" "$scratch/src"
  cat > "$scratch/packaging/debian/test.txt" << 'EOF'
# A list.
quendal-fake-dev   # `fakelib`: a library
quendaltool        # `quendaltool`: a program named like its package
EOF
  printf 'quendaltool -x input\nrun quendaltool.sh, /usr/src/quendal-fake-dev\n' > "$scratch/src/uses"
  (check "$scratch") > /dev/null || { echo "a tree that names no package outside its lists was refused"; exit 1; }
  for planted in "needs quendal-fake-dev" "install the package quendaltool" \
                 "apt-get install -y quendaltool"; do
    printf "$planted\n" > "$scratch/src/names"
    if (check "$scratch") > /dev/null; then
      echo "not caught: $planted"
      exit 1
    fi
  done
  rm "$scratch/src/names"
  echo "quendal-other-dev" >> "$scratch/packaging/debian/test.txt"
  if (check "$scratch") > /dev/null; then
    echo "not caught: a list line without its reason"
    exit 1
  fi
  echo "each planted package name was caught"
  exit 0
fi
check "$1"
