#!/bin/sh
# Checks which headers each layer of the program includes. The forms and the
# screen helpers know nothing of devices or of the operating system; the
# emulated PC knows nothing of the program above it nor of any device, and
# only its file services call the operating system; no device folder sees
# another, but that the terminal, the door and the web share devices/posix/,
# and the door and the web devices/session/, which sees the PC alone; the
# records reader, quendal-records over it and the catalogue stand on their
# own; the command line every program reads (options/) takes nothing but the
# standard library, as it is built for Linux and Windows alike.
#   layers_check.sh SOURCE_DIR        checks the tree
#   layers_check.sh --self-test       plants a crossing of each rule in a scratch
#                                     tree and checks that each one is caught
set -u

# The device folders, those known and any found: a new one is a sibling too.
device_folders() {
  {
    printf '%s\n' terminal door windows web test posix session
    for folder in "$1"/devices/*/; do
      [ -d "$folder" ] && basename "$folder"
    done
  } | sort -u
}

# Which device folders a device folder may include besides its own.
shares() {
  case $1 in
    terminal) echo posix ;;
    door | web) echo posix session ;;
  esac
}

# rule: directory, an extended regular expression of forbidden includes, and
# a subdirectory the rule does not look into (or "-")
rules() {
  root=$1
  os='<(curses|ncurses|ncursesw/[a-z]+|term|unistd|fcntl|termios|signal|poll|dlfcn|pthread|windows|io|conio)\.h>|<sys/'
  above='"(screen|forms|records|catalogue)/'
  # The records reader, and quendal-records over it: code page 437 is all
  # they take of the PC.
  records='"(forms|screen|devices)/|"pc/(dos|device|text_memory|pc_keys|files/)'
  printf '%s\t%s\t%s\n' \
    forms "$os|\"(devices|records)/" - \
    screen "$os|\"(devices|records|forms)/" - \
    pc "\"devices/|$above" - \
    pc "$os" files \
    devices/session "$os" - \
    records "$records" - \
    quendal_records "$records" - \
    catalogue '"(forms|screen|pc|devices|records)/' - \
    options "$os|\"(forms|screen|pc|devices|records|catalogue|quendal_records)/" -
  folders=$(device_folders "$root")
  for device in $folders; do
    allowed=" $device $(shares "$device") "
    others=
    for folder in $folders; do
      case $allowed in *" $folder "*) continue ;; esac
      others=${others:+$others|}$folder
    done
    printf '%s\t%s\t%s\n' "devices/$device" "\"devices/($others)/|$above" -
  done
}

check() {
  root=$1
  failed=0
  tab=$(printf '\t')
  rules "$root" | while IFS="$tab" read -r layer forbidden skipped; do
    [ -d "$root/$layer" ] || continue
    grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*($forbidden)" "$root/$layer" \
      --include='*.h' --include='*.cpp' --include='*.c' --include='*.in' --exclude-dir="$skipped" |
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
               'forms/c.cpp:#include "devices/terminal/terminal_device.h"' 'screen/d.h:#  include <unistd.h>' \
               'screen/e.cpp:#include "forms/main.h"' 'screen/e2.cpp:#include "devices/test/test_device.h"' \
               'pc/f.cpp:#include "screen/console.h"' 'pc/f2.cpp:#include "devices/posix/signals.h"' \
               'pc/f3.h:#include <unistd.h>' 'records/g.cpp:#include "forms/records.h"' \
               'records/g2.cpp:#include "pc/dos.h"' 'catalogue/h.h:#include "pc/dos.h"' \
               'quendal_records/g3.cpp:#include "screen/console.h"' \
               'quendal_records/g4.cpp:#include "pc/text_memory.h"' \
               'devices/door/i.cpp:#include "devices/terminal/terminal_keys.h"' \
               'devices/terminal/j.cpp:#include "devices/door/door_input.h"' \
               'devices/windows/k.cpp:#include "devices/posix/clock.h"' \
               'devices/test/l.cpp:#include "devices/windows/windows_keys.h"' \
               'devices/posix/m.cpp:#include "devices/terminal/terminfo.h"' \
               'devices/kiosk/n.cpp:#include "devices/door/door_ansi.h"' \
               'devices/door/o.cpp:#include "devices/kiosk/kiosk.h"' \
               'devices/door/p.cpp:#include "screen/console.h"' \
               'devices/session/q.cpp:#include "devices/posix/clock.h"' \
               'devices/session/r.h:#include <poll.h>' \
               'devices/terminal/s.cpp:#include "devices/session/pacing.h"' \
               'pc/t.cpp:#include "devices/session/latest_screen.h"' \
               'options/u.cpp:#include "pc/cp437.h"' 'options/v.h:#include <unistd.h>'; do
    rm -rf "${scratch:?}"/*
    file=${plant%%:*}
    mkdir -p "$scratch/$(dirname "$file")"
    printf '#include <string>\n%s\n' "${plant#*:}" >"$scratch/$file"
    # A folder that exists, to be a sibling found rather than known.
    mkdir -p "$scratch/devices/kiosk"
    if check "$scratch" >/dev/null; then
      echo "not caught: $plant"
      status=1
    fi
  done
  # A clean tree passes: what each layer may include.
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/forms" "$scratch/pc/files" "$scratch/devices/terminal" "$scratch/devices/door" \
           "$scratch/devices/test"
  printf '#include <string>\n#include "screen/console.h"\n#include "pc/dos.h"\n' >"$scratch/forms/ok.cpp"
  printf '#include <unistd.h>\n#include "pc/dos.h"\n' >"$scratch/pc/files/ok.cpp"
  printf '#include <termios.h>\n#include "devices/posix/signals.h"\n#include "devices/terminal/terminfo.h"\n#include "pc/device.h"\n' \
    >"$scratch/devices/terminal/ok.cpp"
  printf '#include "devices/posix/clock.h"\n#include "devices/door/door_ansi.h"\n#include "devices/session/pacing.h"\n' >"$scratch/devices/door/ok.cpp"
  mkdir -p "$scratch/devices/session"
  printf '#include <string>\n#include "pc/text_memory.h"\n' >"$scratch/devices/session/ok.cpp"
  printf '#include "devices/test/test_device.h"\n#include "pc/pc_keys.h"\n' >"$scratch/devices/test/ok.cpp"
  check "$scratch" >/dev/null || { echo "a clean tree was refused"; status=1; }
  exit $status
fi

check "${1:?usage: layers_check.sh SOURCE_DIR | --self-test}/src"
