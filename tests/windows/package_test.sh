#!/bin/sh
# The Windows ZIP: one folder named for the version holding both programs,
# the LICENSE, the README and every file of docs/ in a folder of that name,
# each as in the sources; programs stripped of their debug sections and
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
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' CMakeCache.txt)
/usr/bin/python3 - "$zip" "$folder" "$source" <<'PY'
import pathlib, sys, zipfile
zip, folder, source = sys.argv[1:]
archive = zipfile.ZipFile(zip)
files = sorted(name for name in archive.namelist() if not name.endswith("/"))
texts = ["LICENSE", "README.md"] + sorted(
    "docs/" + doc.name for doc in pathlib.Path(source, "docs").glob("*.md"))
expected = sorted(folder + "/" + name for name in texts + ["quendal-records.exe", "quendal.exe"])
if files != expected:
    sys.exit("the ZIP holds %s, not %s" % (files, expected))
for name in texts:
    if archive.read(folder + "/" + name) != pathlib.Path(source, name).read_bytes():
        sys.exit("%s in the ZIP is not as in the sources" % name)
PY
mkdir "$scratch/unpacked"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$zip" "$scratch/unpacked"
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
