#!/bin/sh
# The Windows ZIP: both programs and the README, and programs that need no
# DLL beside them (only those every Windows has).
#   package_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$build"
cpack -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
zip=$(ls "$scratch"/*.zip)
/usr/bin/python3 - "$zip" <<'PY'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
expected = ["README.md", "quendal-records.exe", "quendal.exe"]
if names != expected:
    sys.exit("the ZIP holds %s, not %s" % (names, expected))
PY
for program in quendal.exe quendal-records.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
      *) echo "$program needs $dll beside it"; exit 1 ;;
    esac
  done
done
echo "ZIP and programs are whole"
