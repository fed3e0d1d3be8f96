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

# No test installs or downloads anything: the install step brings it all. A
# command that installs, downloads or fetches, anywhere in tests/ but this
# file, is an error (dpkg-deb and the install script's stand-ins for apt are
# fine: they install nothing).
downloads() {
  root=$1
  cd "$root"
  find tests -path tests/package_lists_check.sh -prune -o -type f -print | sort |
    while read -r file; do
      grep -Iq . "$file" || continue
      grep -n -E -e '(^|[^A-Za-z0-9_/.-])apt(-get)?([[:space:]]+-[^[:space:]]+)*[[:space:]]+(install|download|source|build-dep)([^A-Za-z0-9_-]|$)' \
        -e '(^|[^A-Za-z0-9_/.-])dpkg([[:space:]]+-[^[:space:]]+)*[[:space:]]+(-i|--install|--unpack)([^A-Za-z0-9_-]|$)' \
        -e '(^|[^A-Za-z0-9_/.-])(wget|curl|pip3?|npm|npx)([[:space:]]|$)' "$file" |
        sed "s|^|$file:|; s|\$| (installs or downloads inside a test)|"
    done | { grep . && exit 1 || exit 0; }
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
  mkdir -p "$scratch/tests"
  cat > "$scratch/tests/fine.sh" << 'EOF'
dpkg-deb -x "$deb" "$scratch/unpacked"
cat > "$scratch/bin/apt-get" << STANDIN
urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list")
EOF
  (downloads "$scratch") > /dev/null || { echo "a test that downloads nothing was refused"; exit 1; }
  for planted in "apt-get install -y quendaltool" "DEBIAN_FRONTEND=noninteractive apt-get -q install x" \
                 "apt download quendaltool" "dpkg -i quendal.deb" "wget -q http://example.invalid/x" \
                 "curl -O http://example.invalid/x" "pip install pyte"; do
    printf '%s\n' "$planted" > "$scratch/tests/fetches.py"
    if (downloads "$scratch") > /dev/null; then
      echo "not caught: $planted"
      exit 1
    fi
  done
  echo "each planted package name, and each install or download in a test, was caught"
  exit 0
fi
status=0
(check "$1") || status=1
(downloads "$1") || status=1
exit $status
