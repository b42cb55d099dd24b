#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix: a silent install (files, the uninstaller's
# entry in the registry, the Start-menu entry, the driver's kernel service running), probix.exe
# started from the Start-menu entry's target and showing the loaded driver, a second Setup refused
# while one runs, an upgrade in place over an earlier version, and a silent uninstall that leaves
# nothing of ours but the user's Probix.log and Probix.ini.
#
#   installer_wine_test.sh SOURCE_ROOT WINDOWS_BUILD
#
# Exits 77 (skipped) when Wine, Xvfb, MinGW-w64 or makensis is missing.
set -euo pipefail
root=$1
build=$2
skip() {
  echo "skipped: $*"
  exit 77
}
for tool in wine wineboot wineserver winepath Xvfb x86_64-w64-mingw32-gcc makensis strings; do
  command -v "$tool" >/dev/null ||
    skip "$tool not found (packages wine, wine64, xvfb, mingw-w64, nsis, binutils)"
done
[ -x "$build/bin/sheetctl.exe" ] || skip "sheetctl.exe is not built (the windowed parts are off)"

work=$(mktemp -d "${TMPDIR:-/tmp}/probix-setup.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
bg_pid=""
cleanup() {
  [ -n "$bg_pid" ] && kill "$bg_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# The installers: the project's version, and an earlier one to upgrade from.
version=$(sed -n 's/^project(Probix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
earlier=1.0.0.1
PROBIX_JOBS=${PROBIX_JOBS:-2} "$root/scripts/build-installer" "$build" "$work/setup.exe" \
  >/dev/null 2>"$work/makensis.log" || { cat "$work/makensis.log" >&2; exit 1; }
"$root/scripts/build-installer" "$build" "$work/earlier-setup.exe" "$earlier" \
  >/dev/null 2>>"$work/makensis.log" || { cat "$work/makensis.log" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  n=$(tr -dc 0-9 <"$work/display")
  [ -n "$n" ] && break
  sleep 0.05
done
[ -n "$n" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$n"

mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# A service made in the session that set up the prefix is found only in the next session.
wineserver -k
wineserver -w
wineserver -p

c=$WINEPREFIX/drive_c
inst=$c/Probix
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Probix"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Probix'
failed=0
check() {
  local name=$1 want=$2 got=$3
  if [ "$got" = "$want" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    diff <(echo "$want") <(echo "$got") | sed 's/^/     /' || true
    failed=1
  fi
}
setup() {
  local status=0
  wine "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}
# Our files in the prefix, one path a line, relative to the drive (the install folder: Probix
# unless named).
ours() {
  (cd "$c" && find "${1:-Probix}" "${menu#"$c/"}" windows/system32/drivers/qrngdev.sys 2>/dev/null |
    sort)
}
service_state() {
  wine sc query qrngdev 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'
}
uninstall_value() {
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v {
    $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}
# Files that only some builds make (the library comes with the library's branch of the build).
if_built() {
  if [ -f "$build/$1" ]; then shift; printf '%s\n' "$@"; fi
}
installed_files="Probix
Probix/Documents
Probix/Documents/Probix.hlp
Probix/bin
$(if_built bin/fipscheck.exe Probix/bin/fipscheck.exe)
$(if_built bin/qrn.dll Probix/bin/qrn.dll)
Probix/bin/qrnctl.exe
Probix/include
Probix/include/qrn.h
$(if_built bin/qrn.dll Probix/lib Probix/lib/libqrn.dll.a)
Probix/program
Probix/program/bin
Probix/program/bin/probix.exe
Probix/uninstall.exe
ProgramData/Microsoft/Windows/Start Menu/Programs/Probix
ProgramData/Microsoft/Windows/Start Menu/Programs/Probix/Probix.lnk
ProgramData/Microsoft/Windows/Start Menu/Programs/Probix/Uninstall Probix.lnk
windows/system32/drivers/qrngdev.sys"
installed_files=$(grep -v '^$' <<<"$installed_files" | sort)

# ---- A second Setup while one runs ---------------------------------------------------------------
# The interactive installer waits on its first page, holding the mutex.
wine "$work/earlier-setup.exe" >/dev/null 2>&1 &
bg_pid=$!
check "the interactive Setup shows its window" "shown" \
  "$(wine "$build/bin/sheetctl.exe" wait "Probix $earlier Setup" >/dev/null 2>&1 && echo shown)"
check "a second Setup is refused while one runs" 2 "$(setup "$work/setup.exe" /S)"
kill "$bg_pid" 2>/dev/null || true
wait "$bg_pid" 2>/dev/null || true
bg_pid=""
check "the refused Setup installed nothing" "" "$(ours)"

# ---- The earlier version, then the upgrade in place ------------------------------------------------
check "the earlier version installs silently" 0 "$(setup "$work/earlier-setup.exe" /S '/D=C:\Probix')"
check "the earlier version's entry" "$earlier" "$(uninstall_value DisplayVersion)"
check "the earlier version's driver runs" RUNNING "$(service_state)"
# The user's own files in the install folder, which Probix reads and writes.
printf '[Test_Iteration]\r\nRNG_Calls_Between_Test=7\r\n' >"$inst/Probix.ini"
echo "a line of the user's log" >"$inst/Probix.log"

check "the upgrade installs silently" 0 "$(setup "$work/setup.exe" /S)"
check "files after the upgrade, in the earlier version's folder" \
  "$(sort <<<"$installed_files"$'\nProbix/Probix.ini\nProbix/Probix.log')" "$(ours)"
# The installer ships the programs stripped of their debugging information; strip stamps the
# image's header with the time of stripping and its checksum, which are left out of the comparison.
unstamped() {
  cp "$1" "$2"
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$2" | tr -d ' ')
  printf '\0\0\0\0' | dd of="$2" bs=1 seek=$((pe + 8)) conv=notrunc status=none
  printf '\0\0\0\0' | dd of="$2" bs=1 seek=$((pe + 24 + 64)) conv=notrunc status=none
}
x86_64-w64-mingw32-strip -o "$work/probix-stripped.exe" "$build/bin/probix.exe"
unstamped "$work/probix-stripped.exe" "$work/probix-built.exe"
unstamped "$inst/program/bin/probix.exe" "$work/probix-installed.exe"
check "the installed probix.exe is this build's" "" \
  "$(cmp "$work/probix-built.exe" "$work/probix-installed.exe" 2>&1)"
check "the uninstaller's entry" "Probix|$version|Vantrel|C:\\Probix|\"C:\\Probix\\uninstall.exe\"|\"C:\\Probix\\uninstall.exe\" /S" \
  "$(uninstall_value DisplayName)|$(uninstall_value DisplayVersion)|$(uninstall_value Publisher)|$(uninstall_value InstallLocation)|$(uninstall_value UninstallString)|$(uninstall_value QuietUninstallString)"
check "the driver's service is a running kernel driver" "1 RUNNING" \
  "$(wine sc query qrngdev | tr -d '\r' | awk '/TYPE/ {t = $3} /STATE/ {s = $4} END {print t, s}')"
check "the driver answers qrnctl" "Driver loaded:          Yes" \
  "$(wine "$inst/bin/qrnctl.exe" status | tr -d '\r' | head -1)"

# ---- probix.exe from the Start-menu entry ----------------------------------------------------------
# The shortcut keeps its target's path as text, and its working folder, the install folder.
target=$( (strings "$menu/Probix.lnk"; strings -el "$menu/Probix.lnk") |
  grep -m1 -i '^[a-z]:\\.*\\probix\.exe$' || true)
check "the Start-menu entry's target" 'C:\Probix\program\bin\probix.exe' "$target"
if [ -n "$target" ]; then
  (cd "$inst" && exec wine "$(winepath -u "$target")") >/dev/null 2>&1 &
  bg_pid=$!
  caption="Vantrel Security Driver Probix Application"
  check "probix.exe shows the loaded driver" "Yes 1.0.1.13 Yes Yes Pass" \
    "$(wine "$build/bin/sheetctl.exe" wait "$caption" text 1006 text 1004 text 1000 text 1018 \
      text 1010 2>/dev/null | tr -d '\r' | paste -sd' ')"
  wine "$build/bin/sheetctl.exe" wait "$caption" post-click 2 gone >/dev/null 2>&1 || true
  wait "$bg_pid" 2>/dev/null || true
  bg_pid=""
fi

# ---- The uninstaller ----------------------------------------------------------------------------
check "the uninstaller runs silently" 0 "$(setup "$inst/uninstall.exe" /S)"
# The uninstaller copies itself elsewhere and runs from there, without waiting for the copy: its
# last step is to remove the entry in the registry.
for _ in $(seq 200); do
  wine reg query "$uninstall_key" >/dev/null 2>&1 || break
  sleep 0.1
done
check "nothing of ours is left but the user's files" $'Probix\nProbix/Probix.ini\nProbix/Probix.log' "$(ours)"
# probix.exe, started in the install folder as the Start-menu entry starts it, added to the log.
check "the user's log is kept, with probix.exe's lines" "a line of the user's log|Probix Initialization Completed" \
  "$(head -1 "$inst/Probix.log")|$(grep -m1 -o 'Probix Initialization Completed' "$inst/Probix.log")"
check "the driver's service is gone" "" "$(service_state)"
check "the uninstaller's entry is gone" "" \
  "$(wine reg query "$uninstall_key" >/dev/null 2>&1 && echo "$uninstall_key is still there")"

# ---- Interactively, into the default folder -------------------------------------------------------
# The installer's pages: Welcome (Next), the folder (Install), the end (Finish); the uninstaller's:
# the question (Uninstall), the end (Close). The page's button is the window's control 1.
sheetctl() {
  wine "$build/bin/sheetctl.exe" "$@" 2>&1 | tr -d '\r' | paste -sd' '
}
wine "$work/setup.exe" >/dev/null 2>&1 &
bg_pid=$!
check "the interactive Setup's pages" "&Next > &Install &Finish" \
  "$(sheetctl wait "Probix $version Setup" text 1 post-click 1 until 1 '&Install' text 1 post-click 1 \
      until 1 '&Finish' until-enabled 1 1 text 1 post-click 1 gone)"
wait "$bg_pid" 2>/dev/null || true
bg_pid=""
check "the interactive Setup installed into the default folder, the driver running" \
  "$(sed 's#^Probix#Program Files/Probix#' <<<"$installed_files" | sort)|RUNNING" \
  "$(ours 'Program Files/Probix')|$(service_state)"
wine "$c/Program Files/Probix/uninstall.exe" >/dev/null 2>&1 &
bg_pid=$!
# The page's subcaption, a space, follows the uninstaller's caption in the window's title.
check "the interactive uninstaller's pages" "&Uninstall &Close" \
  "$(sheetctl wait "Probix $version Uninstall " text 1 post-click 1 until 1 '&Close' \
      until-enabled 1 1 text 1 post-click 1 gone)"
wait "$bg_pid" 2>/dev/null || true
bg_pid=""
for _ in $(seq 200); do
  wine reg query "$uninstall_key" >/dev/null 2>&1 || break
  sleep 0.1
done
check "the interactive uninstaller left nothing" "|" "$(ours 'Program Files/Probix')|$(service_state)"
exit $failed
