#!/bin/sh
# Checks which headers each layer of the program includes. The forms and the
# screen helpers know nothing of terminals or of the operating system; the
# stand-in for the PC knows nothing of the program above it; the records
# reader and the catalogue stand on their own.
#   layers_check.sh SOURCE_DIR        checks the tree
#   layers_check.sh --self-test       plants a crossing of each rule in a scratch
#                                     tree and checks that each one is caught
set -u

# rule: directory, then an extended regular expression of forbidden includes
rules() {
  os='<(curses|ncurses|ncursesw/[a-z]+|term|unistd|fcntl|termios|signal|poll|dlfcn|pthread|windows|io|conio)\.h>|<sys/'
  devices='"platform/(terminal_|door_|windows_|test_device|dos_file_)'
  printf '%s\t%s\n' \
    forms "$os|$devices" \
    screen "$os|$devices|\"forms/" \
    platform '"(screen|forms|records|catalogue)/' \
    records '"(forms|screen)/|"platform/(terminal_|door_|windows_|test_device|dos|device|text_memory)' \
    catalogue '"(forms|screen|platform|records)/'
}

check() {
  root=$1
  failed=0
  tab=$(printf '\t')
  rules | while IFS="$tab" read -r layer forbidden; do
    [ -d "$root/$layer" ] || continue
    grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*($forbidden)" "$root/$layer" \
      --include='*.h' --include='*.cpp' --include='*.c' --include='*.in' |
      while IFS= read -r hit; do
        echo "layer crossing in $layer/: ${hit#"$root"/}"
      done
  done | tee "${TMPDIR:-/tmp}/layers_check.$$"
  [ -s "${TMPDIR:-/tmp}/layers_check.$$" ] && failed=1
  rm -f "${TMPDIR:-/tmp}/layers_check.$$"
  return $failed
}

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  status=0
  for plant in 'forms/a.cpp:#include <curses.h>' 'forms/b.cpp:#include <sys/stat.h>' \
               'forms/c.cpp:#include "platform/terminal_device.h"' 'screen/d.h:#  include <unistd.h>' \
               'screen/e.cpp:#include "forms/main.h"' 'platform/f.cpp:#include "screen/console.h"' \
               'records/g.cpp:#include "forms/records.h"' 'catalogue/h.h:#include "platform/dos.h"'; do
    rm -rf "${scratch:?}"/*
    file=${plant%%:*}
    mkdir -p "$scratch/$(dirname "$file")"
    printf '#include <string>\n%s\n' "${plant#*:}" >"$scratch/$file"
    if check "$scratch" >/dev/null; then
      echo "not caught: $plant"
      status=1
    fi
  done
  # A clean tree passes.
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/forms"
  printf '#include <string>\n#include "screen/console.h"\n#include "platform/dos.h"\n' >"$scratch/forms/ok.cpp"
  check "$scratch" >/dev/null || { echo "a clean tree was refused"; status=1; }
  exit $status
fi

check "${1:?usage: layers_check.sh SOURCE_DIR | --self-test}/src"
