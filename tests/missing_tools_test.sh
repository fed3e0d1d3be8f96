#!/bin/sh
# Runs end-to-end tests on a machine made to lack what they need (tmux and
# socat hidden from PATH; the terminfo entries of /usr/share/terminfo hidden
# under an empty directory mounted over it in a private mount namespace, since
# ncurses searches the system's directories whatever TERMINFO_DIRS says): each
# must fail, not crash and not pass, with one line naming the package to
# install as packaging/debian/ lists it.
#   missing_tools_test.sh E2E_TESTS DOOR SCREEN_DUMP
set -u
e2e=$1 door=$2 dump=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
# One ln for them all: one each takes seconds on a loaded machine.
find /usr/bin/ /bin/ -maxdepth 1 ! -type d ! -name tmux ! -name socat \
  -exec ln -sf -t "$scratch/bin" {} +
failed=0

# The package the tests' list gives for THING: "NAME (packaging/debian/test.txt)".
package_for() {
  echo "$(grep "\`$1\`" "$(dirname "$0")/../packaging/debian/test.txt" | cut -d' ' -f1)" \
    "(packaging/debian/test.txt)"
}

# expect NAME STATUS OUTPUT TEXT...: the run ended with STATUS and its output
# holds each TEXT.
expect() {
  name=$1 status=$2 output=$3
  shift 3
  if [ "$status" -ne 1 ]; then
    echo "$name: exit status $status, not 1 (failed)"; failed=1
  fi
  for text in "$@"; do
    grep -qF -- "$text" "$output" || { echo "$name: no line '$text'"; failed=1; }
  done
  [ "$failed" = 0 ] || sed 's/^/  | /' "$output"
}

tmux_package=$(package_for tmux)
PATH=$scratch/bin "$e2e" \
  --gtest_filter='EndToEnd.TruecolorGivesThePcPaletteExactlyUnlessNoColor' > "$scratch/tmux" 2>&1
expect "tmux hidden" $? "$scratch/tmux" \
  "tmux is missing: install the Debian package $tmux_package" \
  "1 FAILED TEST"

if unshare -m true 2> /dev/null; then
  unshare -m sh -c 'mount -t tmpfs -o size=64k none /usr/share/terminfo && exec "$@"' sh "$e2e" \
    --gtest_filter='*TerminalLook*xterm_kitty_Plain:*TerminalKeys.CtrlZ*/foot:*PyteScreen*xterm_direct*' \
    > "$scratch/entries" 2>&1
  expect "entries hidden" $? "$scratch/entries" \
    "the terminfo entry xterm-kitty is missing: install the Debian package $(package_for TERM=xterm-kitty)" \
    "the terminfo entry foot is missing: install the Debian package $(package_for TERM=foot)" \
    "the terminfo entry xterm-direct is missing: install the Debian package $(package_for TERM=xterm-direct)" \
    "4 FAILED TESTS"
else
  echo "private mounts are refused here: the terminfo entries were not hidden"
fi

socat_package=$(package_for socat)
PATH=$scratch/bin /usr/bin/python3 "$(dirname "$0")/door/door_e2e.py" "$door" "$dump" Menu \
  > "$scratch/socat" 2>&1
expect "socat hidden" $? "$scratch/socat" \
  "socat is missing: install the Debian package $socat_package" \
  "FAILED (failures="

[ "$failed" = 0 ] && echo "each missing tool or entry failed its tests with the package named"
exit "$failed"
