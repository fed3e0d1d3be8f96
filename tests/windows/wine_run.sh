#!/bin/sh
# Runs a Windows program under wine in the tests' one prefix, which is made on
# its first use (it takes 10-20 s) and kept for the runs after. CTest lists the
# test programs' cases and runs each Windows test through this.
#   wine_run.sh PREFIX PROGRAM [ARGUMENT...]
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  # Two first uses at once would make one prefix twice over.
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i' > /dev/null 2>&1
fi
# The wineserver keeps open what its programs write to for as long as it runs,
# 3 s after the last of them: CTest, which reads the output through pipes,
# would wait for it after each test. The output goes through files instead.
output=$(mktemp) errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
wine "$@" > "$output" 2> "$errors"
status=$?
cat "$output"
cat "$errors" >&2
exit $status
