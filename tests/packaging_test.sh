#!/bin/sh
# Installs the build into a scratch prefix and makes its packages from it:
# the programs, their man pages and the package's documents (compressed, as
# in the sources: the README and every file of docs/) must be in each, and
# quendal must load the system's C library, C++ runtime and terminfo library
# rather than carry copies, but for those the build links in (LINKED_IN: the
# portable build). Such a build must make the .tar.gz alone; any other makes
# the .deb too, whose description and changelog must name every program, and
# in which lintian must find nothing, its informational and pedantic tags
# included (the hardening ones among them). A build made without the
# hardening (sanitizers, fuzzing, Debug, QUENDAL_HARDENING=OFF) is never one
# to ship: its package may lack just that.
#   packaging_test.sh BUILD_DIR [HARDENED: ON or OFF] [LINKED_IN: none, or a list such as libstdc++,libtinfo]
set -eu
build=$(cd "$1" && pwd)
hardened=${2:-ON}
linked_in=$(echo "${3:-none}" | tr , ' ')
source=$(cd "$(dirname "$0")/.." && pwd)
# require PROGRAM: fails, naming the package the tests' list gives for it, when it is missing.
require() {
  command -v "$1" > /dev/null && return
  echo "$1 is missing: install the Debian package" \
    "$(grep "\`$1\`" "$source/packaging/debian/test.txt" | cut -d' ' -f1) (packaging/debian/test.txt)"
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
# The package's documents, compressed: the README and every file of docs/.
documents=README.md
for doc in "$source"/docs/*.md; do
  [ -f "$doc" ] && documents="$documents docs/$(basename "$doc")"
done
installed="bin/quendal bin/quendal-records bin/quendal-door bin/quendal-web share/man/man1/quendal.1.gz
  share/man/man1/quendal-records.1.gz share/man/man1/quendal-door.1.gz share/man/man1/quendal-web.1.gz
  share/doc/quendal/copyright share/doc/quendal/changelog.gz
  $(for doc in $documents; do printf ' share/doc/quendal/%s.gz' "$doc"; done)"
for file in $installed; do
  [ -f "$scratch/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
for doc in $documents; do
  gzip -dc "$scratch/prefix/share/doc/quendal/$doc.gz" | cmp -s - "$source/$doc" ||
    { echo "installed unlike its source: $doc"; exit 1; }
done
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" > /dev/null)
tgz=$(ls "$scratch"/packages/*.tar.gz)
tar -tzf "$tgz" > "$scratch/tgz-files"
for file in $installed; do
  grep -q "/$file\$" "$scratch/tgz-files" || { echo "not in the .tar.gz: $file"; exit 1; }
done

# check_libraries PROGRAM PACKAGE: PROGRAM (of PACKAGE) loads the C library,
# the C++ runtime and the terminfo library from the system, and none of those
# the build links in.
check_libraries() {
  require readelf
  needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  for library in libc libstdc++ libtinfo; do
    case " $linked_in " in
      *" $library "*) ! echo "$needed" | grep -q "^$library\.so" ||
        { echo "$2: quendal loads $library, which the build was to link in"; exit 1; } ;;
      *) echo "$needed" | grep -q "^$library\.so" ||
        { echo "$2: quendal carries a copy of $library rather than loading it"; exit 1; } ;;
    esac
  done
}
mkdir "$scratch/tgz-unpacked"
tar -xzf "$tgz" -C "$scratch/tgz-unpacked"
check_libraries "$(find "$scratch/tgz-unpacked" -path '*/bin/quendal')" "$(basename "$tgz")"
if [ "$linked_in" != none ]; then
  if ls "$scratch"/packages/*.deb > /dev/null 2>&1; then
    echo "a build that links in $linked_in made a .deb: $(basename "$scratch"/packages/*.deb)"
    exit 1
  fi
  echo "packaged with $linked_in linked in: $(basename "$tgz") alone"
  exit 0
fi

deb=$(ls "$scratch"/packages/*.deb)
dpkg-deb -c "$deb" > "$scratch/deb-files"
for file in $installed; do
  grep -q " \./usr/$file\$" "$scratch/deb-files" || { echo "not in the .deb: $file"; exit 1; }
done
echo "installed and packaged: $(basename "$deb") $(basename "$tgz")"
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_libraries "$scratch/unpacked/usr/bin/quendal" "$(basename "$deb")"
for program in quendal quendal-records quendal-door quendal-web; do
  dpkg-deb -f "$deb" Description | grep -qw "$program" ||
    { echo "the description never names $program"; exit 1; }
  gzip -dc "$scratch/unpacked/usr/share/doc/quendal/changelog.gz" | grep -qw "$program" ||
    { echo "the changelog never names $program"; exit 1; }
done

require lintian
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
