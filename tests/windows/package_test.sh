#!/bin/sh
# The Windows ZIP: one folder named for the version holding both programs,
# the LICENSE and the README; programs stripped of their debug sections and
# needing no DLL beside them (only those every Windows has).
#   package_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$build"
cpack -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
folder=quendal-$version-windows-x86_64
zip=$scratch/$folder.zip
[ -f "$zip" ] || { echo "no $folder.zip: $(ls "$scratch")"; exit 1; }
/usr/bin/python3 - "$zip" "$folder" <<'PY'
import sys, zipfile
zip, folder = sys.argv[1:]
files = sorted(name for name in zipfile.ZipFile(zip).namelist() if not name.endswith("/"))
expected = [folder + "/" + name for name in
            ["LICENSE", "README.md", "quendal-records.exe", "quendal.exe"]]
if files != expected:
    sys.exit("the ZIP holds %s, not %s" % (files, expected))
PY
mkdir "$scratch/unpacked"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$zip" "$scratch/unpacked"
cmp "$scratch/unpacked/$folder/LICENSE" "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)/LICENSE"
for program in quendal.exe quendal-records.exe; do
  unpacked=$scratch/unpacked/$folder/$program
  headers=$(x86_64-w64-mingw32-objdump -h "$unpacked")
  if echo "$headers" | grep -q ' \.debug_'; then
    echo "$program carries debug sections:"; echo "$headers" | grep ' \.debug_'; exit 1
  fi
  dlls=$(x86_64-w64-mingw32-objdump -p "$unpacked" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
      *) echo "$program needs $dll beside it"; exit 1 ;;
    esac
  done
done
echo "$folder.zip is whole: $(ls -l "$scratch/unpacked/$folder" | awk 'NR > 1 { print $NF, $5 }' | tr '\n' ' ')"
