#!/bin/sh
# The contact lines are checked when the build is configured: each case of
# the table must stop the configure with the setting's name; a line of
# printable ASCII that fits must pass.
#   settings_test.sh SOURCE_DIR
set -u
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
configure() {
  rm -rf "$scratch/build"
  cmake -S "$source" -B "$scratch/build" -DQUENDAL_TESTS=OFF "-D$1=$2" > "$scratch/log" 2>&1
}
tab=$(printf '\t')
while IFS='|' read -r setting value; do
  if configure "$setting" "$value"; then
    echo "accepted: $setting=\"$value\""; status=1
  elif ! grep -q "$setting must be printable ASCII" "$scratch/log"; then
    echo "refused without saying why: $setting=\"$value\""; cat "$scratch/log"; status=1
  fi
done <<TABLE
QUENDAL_CONTACT_EMAIL|Grüße <a@b>
QUENDAL_CONTACT_FIDO|J${tab}Doe @ 2:240/1000.1
QUENDAL_CONTACT_EMAIL|say "hi"
QUENDAL_CONTACT_FIDO|back\\slash
QUENDAL_CONTACT_EMAIL|$(printf '%076d' 0)
TABLE
if ! configure QUENDAL_CONTACT_FIDO "J. Doe ~ #1 @ 2:240/1000.1 $(printf '%048d' 0)"; then
  echo "refused a line of printable ASCII that fits:"; cat "$scratch/log"; status=1
fi
exit $status
