#!/bin/sh
# Debian's chromium for the browser test, unpacked rather than installed:
# chromium-common depends on x11-utils, which Debian's luit 2.0 (that the
# door's tests need) breaks, so the two cannot be installed side by side.
# Installs what chromium needs to run but x11-utils, downloads the two
# packages with apt and unpacks them into DIRECTORY (/var/cache/quendal-chromium).
# Prints the program's path.
#   unpack_chromium.sh [DIRECTORY]
set -eu
directory=${1:-/var/cache/quendal-chromium}
program=$directory/usr/lib/chromium/chromium
if [ -x "$program" ]; then
  echo "$program"
  exit 0
fi
needed=$(apt-cache depends chromium chromium-common |
  sed -n 's/^ *Depends: *//p' | grep -v -x -e x11-utils -e chromium-common -e '<.*>' | sort -u)
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $needed >&2
mkdir -p "$directory/debs"
cd "$directory/debs"
apt-get download chromium chromium-common >&2
for package in chromium_*.deb chromium-common_*.deb; do
  dpkg -x "$package" "$directory"
done
echo "$program"
