#!/bin/sh
# Installs the build into a scratch prefix and makes both packages from it:
# the programs, their man pages and the package's documents (compressed) must
# be in each, the .deb's description and changelog must name every program,
# and lintian must find nothing in the .deb, its informational and pedantic
# tags included (the hardening ones among them). A build made without the
# hardening (sanitizers, fuzzing, Debug, QUENDAL_HARDENING=OFF) is never one
# to ship: its package may lack just that.
#   packaging_test.sh BUILD_DIR [HARDENED: ON or OFF]
set -eu
build=$1
hardened=${2:-ON}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
installed="bin/quendal bin/quendal-records bin/quendal-door bin/quendal-web share/man/man1/quendal.1.gz
  share/man/man1/quendal-records.1.gz share/man/man1/quendal-door.1.gz share/man/man1/quendal-web.1.gz
  share/doc/quendal/copyright
  share/doc/quendal/changelog.gz share/doc/quendal/README.md.gz"
for file in $installed; do
  [ -f "$scratch/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" > /dev/null)
deb=$(ls "$scratch"/packages/*.deb)
tgz=$(ls "$scratch"/packages/*.tar.gz)
dpkg-deb -c "$deb" > "$scratch/deb-files"
tar -tzf "$tgz" > "$scratch/tgz-files"
for file in $installed; do
  grep -q " \./usr/$file\$" "$scratch/deb-files" || { echo "not in the .deb: $file"; exit 1; }
  grep -q "/$file\$" "$scratch/tgz-files" || { echo "not in the .tar.gz: $file"; exit 1; }
done
echo "installed and packaged: $(basename "$deb") $(basename "$tgz")"
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in quendal quendal-records quendal-door quendal-web; do
  dpkg-deb -f "$deb" Description | grep -qw "$program" ||
    { echo "the description never names $program"; exit 1; }
  gzip -dc "$scratch/unpacked/usr/share/doc/quendal/changelog.gz" | grep -qw "$program" ||
    { echo "the changelog never names $program"; exit 1; }
done

if ! command -v lintian > /dev/null; then
  found=$(grep -H '`lintian`' "$(dirname "$0")"/../packaging/debian/test.txt | head -n 1)
  echo "lintian is missing: install the Debian package $(echo "${found#*:}" | cut -d' ' -f1)" \
    "(packaging/debian/$(basename "${found%%:*}"))"
  exit 1
fi
status=0
suppressed=
if [ "$hardened" != ON ]; then
  echo "a build without the hardening: its hardening tags are let pass"
  suppressed="--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro"
fi
# shellcheck disable=SC2086
lintian --display-info --pedantic $suppressed --fail-on error,warning,info,pedantic --tag-display-limit 0 \
  "$deb" > "$scratch/lintian" 2>&1 || status=$?
grep -v "running with root privileges" "$scratch/lintian" || true
[ "$status" -eq 0 ] || { echo "lintian found the tags above in $(basename "$deb")"; exit 1; }
