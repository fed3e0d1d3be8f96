#!/bin/sh
# packaging/debian/install against stand-ins for dpkg-query and apt-get: it
# installs exactly a list's missing packages, waits while another run holds
# apt's lock and gives up when the wait is over, and runs apt's signature
# checks as root where the temporary directory is not writable by everyone;
# it never lets apt remove a package; a package to unpack is unpacked aside,
# once, and not installed.
set -u
install=$(cd "$(dirname "$0")/../packaging/debian" && pwd)/install
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/open" "$scratch/closed"
chmod 1777 "$scratch/open"
chmod 755 "$scratch/closed"
# dpkg-query: only first-package is installed. apt-get: records its
# arguments; "update" finds the lock held as often as $scratch/held says.
cat > "$scratch/bin/dpkg-query" << 'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = first-package ] && printf 'ii ' || exit 1
EOF
cat > "$scratch/bin/apt-get" << EOF
#!/bin/sh
echo "\$*" >> "$scratch/calls"
case " \$* " in *" update "*)
  held=\$(cat "$scratch/held")
  if [ "\$held" -gt 0 ]; then
    echo \$((held - 1)) > "$scratch/held"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
    exit 100
  fi ;;
esac
case " \$* " in *" download "*) for last; do :; done; touch "\$last.deb" ;; esac
EOF
# dpkg-deb -x DEB DIR: a file of the package in DIR.
printf '#!/bin/sh\nmkdir -p "$3/usr/bin" && touch "$3/usr/bin/tool"\n' > "$scratch/bin/dpkg-deb"
printf '#!/bin/sh\necho 0\n' > "$scratch/bin/id"
printf '#!/bin/sh\n' > "$scratch/bin/sleep"
chmod +x "$scratch/bin/"*
failed=0
fail() { echo "$1"; sed 's/^/  | /' "$scratch/calls" "$scratch/output" 2> /dev/null; failed=1; }

# run TMPDIR HELD WAIT: the script over a copy of the lists with one list
# of its own; its status.
run() {
  rm -f "$scratch/calls"
  echo "$2" > "$scratch/held"
  mkdir -p "$scratch/debian"
  cp "$install" "$scratch/debian/install"
  printf '# A list.\nfirst-package   # `one`: installed\n\nsecond-package  # `two`: missing\n' \
    > "$scratch/debian/probe.txt"
  printf 'third-package unpack  # `three`: unpacked aside\n' >> "$scratch/debian/probe.txt"
  PATH="$scratch/bin:$PATH" TMPDIR=$1 QUENDAL_APT_WAIT=$3 QUENDAL_UNPACKED=$scratch/unpacked \
    "$scratch/debian/install" probe \
    > "$scratch/output" 2>&1
}

run "$scratch/open" 2 600
status=$?
[ "$status" = 0 ] || fail "the lock let go after two tries: exit $status"
[ "$(grep -c ' update' "$scratch/calls")" = 3 ] || fail "update not tried again while the lock was held"
grep -q 'install -y --no-install-recommends --no-remove second-package$' "$scratch/calls" ||
  fail "not exactly the missing package installed, or not without removing others"
grep ' update' "$scratch/calls" | grep -q 'Sandbox' && fail "signatures checked as root though the temporary directory is open"
grep -q 'waiting for another package manager run' "$scratch/output" || fail "the wait was not said"
[ -f "$scratch/unpacked/third-package/usr/bin/tool" ] || fail "the package to unpack was not unpacked"
grep -q 'install.*third-package' "$scratch/calls" && fail "the package to unpack was installed"

run "$scratch/open" 0 600
grep -q 'download' "$scratch/calls" && fail "a package unpacked before was downloaded again"

run "$scratch/closed" 0 600
grep -q 'APT::Sandbox::User=root' "$scratch/calls" ||
  fail "signatures checked by apt's own user where the temporary directory is closed to it"

run "$scratch/open" 1 0
status=$?
[ "$status" = 100 ] || fail "a lock held past the wait: exit $status, not apt's 100"
grep -q 'install' "$scratch/calls" && fail "installed after giving up on the lock"
grep -q 'Could not get lock' "$scratch/output" || fail "apt's error not shown after the wait"

[ "$failed" = 0 ] && echo "the missing package installed, the lock waited for, the sandbox set where needed"
exit "$failed"
