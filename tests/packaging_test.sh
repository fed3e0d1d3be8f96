#!/bin/sh
# Installs the build into a scratch prefix and makes both packages from it:
# the programs, their man pages and the package's documents must be in each,
# and lintian must find no error in the .deb.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
installed="bin/quendal bin/quendal-records bin/quendal-door share/man/man1/quendal.1.gz
  share/man/man1/quendal-records.1.gz share/man/man1/quendal-door.1.gz share/doc/quendal/copyright
  share/doc/quendal/changelog.gz"
for file in $installed; do
  [ -f "$scratch/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" > /dev/null)
deb=$(ls "$scratch"/packages/*.deb)
tgz=$(ls "$scratch"/packages/*.tar.gz)
for file in $installed; do
  dpkg-deb -c "$deb" | grep -q " \./usr/$file\$" || { echo "not in the .deb: $file"; exit 1; }
  tar -tzf "$tgz" | grep -q "/$file\$" || { echo "not in the .tar.gz: $file"; exit 1; }
done
echo "installed and packaged: $(basename "$deb") $(basename "$tgz")"

if ! command -v lintian > /dev/null; then
  found=$(grep -H '`lintian`' "$(dirname "$0")"/../packaging/debian/test.txt | head -n 1)
  echo "lintian is missing: install the Debian package $(echo "${found#*:}" | cut -d' ' -f1)" \
    "(packaging/debian/$(basename "${found%%:*}"))"
  exit 1
fi
# Errors fail the test; warnings are shown.
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" > "$scratch/lintian" 2>&1 || status=$?
grep -v "running with root privileges" "$scratch/lintian" || true
[ "$status" -eq 0 ] || { echo "lintian found errors in $(basename "$deb")"; exit 1; }
