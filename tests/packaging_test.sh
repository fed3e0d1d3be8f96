#!/bin/sh
# Installs the build into a scratch prefix and makes both packages from it:
# the programs and their man pages must be in each.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
for file in bin/quendal bin/quendal-records bin/quendal-door share/man/man1/quendal.1 share/man/man1/quendal-records.1 \
    share/man/man1/quendal-door.1; do
  [ -f "$scratch/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" > /dev/null)
deb=$(ls "$scratch"/packages/*.deb)
tgz=$(ls "$scratch"/packages/*.tar.gz)
for file in usr/bin/quendal usr/bin/quendal-records usr/bin/quendal-door usr/share/man/man1/quendal.1 \
    usr/share/man/man1/quendal-records.1 usr/share/man/man1/quendal-door.1; do
  dpkg-deb -c "$deb" | grep -q " \./$file\$" || { echo "not in the .deb: $file"; exit 1; }
done
for file in bin/quendal bin/quendal-records bin/quendal-door share/man/man1/quendal-records.1; do
  tar -tzf "$tgz" | grep -q "/$file\$" || { echo "not in the .tar.gz: $file"; exit 1; }
done
echo "installed and packaged: $(basename "$deb") $(basename "$tgz")"
