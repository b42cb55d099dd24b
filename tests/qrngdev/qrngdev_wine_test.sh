#!/usr/bin/env bash
# qrngdev.sys under Wine: makes a fresh Wine prefix, builds the driver and its check program with
# MinGW-w64 into BUILD and installs the driver as a kernel service (scripts/qrngdev-wine: sc
# create ... type= kernel), and for each set of options of its Parameters key starts it, runs
# the check program against \\.\QRNGDEV, stops it and checks that the device has gone. One persistent wineserver
# serves the whole run, or the driver would go away with the last program.
#
#   qrngdev_wine_test.sh SOURCE_ROOT BUILD
#
# Exits 77 (skipped) when Wine or MinGW-w64 is missing.
set -euo pipefail
root=$1
build=$2

skip() {
  echo "skipped: $*"
  exit 77
}
for tool in wine wineboot wineserver x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++; do
  command -v "$tool" >/dev/null || skip "$tool not found (packages wine, wine64, mingw-w64)"
done
driver=$root/scripts/qrngdev-wine

work=$(mktemp -d "${TMPDIR:-/tmp}/qrngdev-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer, and no window on whatever display the caller has.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
# A service made in the session that set up the prefix is not found there (error 1060) until
# the session starts again: the run gets a session of its own.
wineserver -k
wineserver -w
wineserver -p
service_key='HKLM\System\CurrentControlSet\Services\qrngdev'

# The session's first program starts the services, and the driver's process inherits its
# standard error and debug channels: the driver's DbgPrint lines go to driver.log.
WINEDEBUG=-all,warn+debugstr wine sc query qrngdev >/dev/null 2>"$work/driver.log" || true
PROBIX_JOBS=${PROBIX_JOBS:-2} "$driver" install "$build"

failed=0
check() {
  echo "== qrngdev_check $*"
  wine "$build/qrngdev_check.exe" "$@" 2>/dev/null | tr -d '\r' || failed=1
}
# The device goes away with the driver; its link may outlive the stopped state for a moment.
check_absent() {
  local out
  for _ in $(seq 20); do
    if out=$(wine "$build/qrngdev_check.exe" absent 2>/dev/null | tr -d '\r'); then break; fi
    sleep 0.5
  done
  echo "== qrngdev_check absent"
  echo "$out"
  grep -q '^ok' <<<"$out" || failed=1
}
# Sets the Parameters values (NAME TYPE DATA ...), starts the driver, checks it as MODE (with
# $check_args after it), stops it.
check_args=()
run() {
  local mode=$1
  shift
  wine reg delete "$service_key\\Parameters" /f >/dev/null 2>&1 || true
  while [ $# -gt 0 ]; do
    wine reg add "$service_key\\Parameters" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1
    shift 3
  done
  if ! "$driver" start; then
    echo "FAIL the driver does not start for $mode"
    failed=1
    return
  fi
  check "$mode" "${check_args[@]}"
  "$driver" stop || { echo "FAIL the driver does not stop after $mode"; failed=1; }
  check_absent
}

# The automatic choice serves the CPU's generator when it has RDSEED or RDRAND.
if grep -qw -e rdseed -e rdrand /proc/cpuinfo; then
  run rng
  grep -qw rdrand /proc/cpuinfo && run rng Source REG_SZ rdrand
  run disabled Disabled REG_DWORD 1
else
  run norng
fi
run norng NoRng REG_DWORD 1
run stuck Source REG_SZ stuck
# No RNG wins over a source named outright.
run norng NoRng REG_DWORD 1 Source REG_SZ stuck

# A file's bytes, in order and once: fixed bytes that pass the FIPS and health tests.
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(26).randbytes(5034))' \
  >"$work/bytes.bin"
bytes_path=$(winepath -w "$work/bytes.bin" 2>/dev/null | tr -d '\r')
check_args=("$bytes_path")
run file Source REG_SZ "file:$bytes_path"
check_args=()

# A source the driver does not know, or a file it cannot read, keeps it from loading.
for source in bogus 'file:C:\no\such\file.bin' file:; do
  wine reg delete "$service_key\\Parameters" /f >/dev/null 2>&1 || true
  wine reg add "$service_key\\Parameters" /v Source /t REG_SZ /d "$source" /f >/dev/null 2>&1
  "$driver" start 2>/dev/null || true
  if [ "$("$driver" state)" = STOPPED ]; then
    echo "ok   Source=$source keeps the driver from starting"
  else
    echo "FAIL the driver started with Source=$source"
    failed=1
    "$driver" stop || true
  fi
  check_absent
done

# What the driver said: a good generator passes its power-up test (unless, now and then, it
# fails by chance), the stuck source fails it and enters the error state.
wineserver -k
echo "== the driver's debug output"
sed -n 's/.*vDbgPrintExWithPrefix [0-9a-f:]*: //p' "$work/driver.log" | tr -d '\r'
expect_line() {
  if grep -q "$1" "$work/driver.log"; then
    echo "ok   the driver logged: $1"
  else
    echo "FAIL the driver did not log: $1"
    failed=1
  fi
}
expect_line "qrngdev: started, source stuck"
expect_line "qrngdev: started, source file"
expect_line "qrngdev: Source file: cannot open \\\\??\\\\C:\\\\no\\\\such\\\\file.bin (0xc000003a)"
expect_line "qrngdev: power-up FIPS 140-2 test failed: poker runs continuous"
expect_line "qrngdev: RNG entered the FIPS error state (power-up test failed)"
expect_line "qrngdev: unloaded"

exit $failed
