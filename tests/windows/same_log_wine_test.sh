#!/usr/bin/env bash
# Runs same_log_test.py in a Wine session of its own, on a display of its own (the Linux program
# is driven by key presses, which must reach no other test's windows), with qrngdev.sys built into
# WINDOWS_BUILD/qrngdev and loaded.
#   same_log_wine_test.sh SOURCE_ROOT WINDOWS_BUILD LINUX_BIN
# Exits 77 (skipped) when MinGW-w64, Wine, Xvfb or the Linux build is missing.
set -euo pipefail
root=$1
build=$2
linux_bin=$3
for tool in wine wineboot wineserver Xvfb x86_64-w64-mingw32-gcc python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not found"; exit 77; }
done
sys_dir=$(PROBIX_JOBS=${PROBIX_JOBS:-2} "$root/scripts/build-qrngdev" "$build/qrngdev")
unset DISPLAY WINEPREFIX
export WINEDLLOVERRIDES="mscoree,mshtml="
exec "$root/scripts/wine-session" --driver "$sys_dir/qrngdev.sys" \
  python3 "$root/tests/windows/same_log_test.py" --root "$root" --linux-bin "$linux_bin" \
  --windows-bin "$build/bin"
