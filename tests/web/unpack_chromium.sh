#!/bin/sh
# The browser of quendal-web's tests, from the packages of
# packaging/debian/web.txt: unpacked rather than installed (that list says
# why). Installs what they depend on but x11-utils, downloads them with
# apt-get and unpacks them into DIRECTORY (/var/cache/quendal-chromium).
# Prints the program's path.
#   unpack_chromium.sh [DIRECTORY]
set -eu
directory=${1:-/var/cache/quendal-chromium}
program=$directory/usr/lib/chromium/chromium
if [ -x "$program" ]; then
  echo "$program"
  exit 0
fi
list=$(dirname "$0")/../../packaging/debian/web.txt
packages=$(sed 's/#.*//' "$list" | grep -v '^[[:space:]]*$' | paste -sd ' ')
# shellcheck disable=SC2086 # one name a word
needed=$(apt-cache depends $packages | sed -n 's/^ *Depends: *//p' | grep -v '^<' |
  grep -v -x -e x11-utils $(for package in $packages; do printf -- '-e %s ' "$package"; done) | sort -u)
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $needed >&2
mkdir -p "$directory/debs"
cd "$directory/debs"
# shellcheck disable=SC2086
apt-get download $packages >&2
for file in *.deb; do
  dpkg -x "$file" "$directory"
done
echo "$program"
