# shellcheck shell=bash
# The guest's part of tests/lab/win32/run: the 32-bit Windows programs under Wine, as 32-bit
# processes of a 64-bit prefix (WOW64), on Debian's kernel, which runs 32-bit programs. The
# host's root lies under a tree with the 32-bit Wine (see run); the programs are at their build
# paths; the prefix lives on the guest's disk (ext4 on /dev/vda). What the run hands over is in
# $LAB_OUT/params: the builds, the installer, its version, and the step (prefix or cases).
lab_win32=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lab/cases.sh
source "$lab_win32/../cases.sh"

build32='' build64='' installer='' version='' step=''
# shellcheck source=/dev/null
source "$LAB_OUT/params"
export WINEPREFIX=/win32/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
drive_c=$WINEPREFIX/drive_c
programs="$drive_c/Program Files (x86)/Hibernest"
programs_windows='C:\Program Files (x86)\Hibernest'
system32=$drive_c/windows/system32
syswow64=$drive_c/windows/syswow64

# The Windows name of a file of the host's tree (Wine shows the root as Z:).
windows_path() { echo "Z:${1//\//\\}"; }

# A Windows program, its output with Unix line ends; its exit status is its own.
run() { wine "$@" | tr -d '\r'; }

# The prefix, made once on an empty disk (Wine's set-up of a 64-bit Windows with its 32-bit
# half takes minutes under TCG; the host keeps the disk), with a display: without one Wine's
# own programs wait for windows that cannot open.
make_prefix() {
  begin_case "wineboot: the 64-bit prefix with its 32-bit half"
  # Under TCG wineboot writes the whole prefix, says so, and then does not end (Wine's own
  # programs wait for one another): once the registry is written out, its server is ended.
  wine wineboot -i > "$LAB_OUT/wineboot.log" 2>&1 &
  local waited=0
  until grep -q 'has been updated' "$LAB_OUT/wineboot.log"; do
    [ $waited -lt 1500 ] || fail "wineboot did not update the prefix in 25 minutes"
    sleep 5
    waited=$((waited + 5))
  done
  timeout 120 wineserver -w || wineserver -k || true
  wait || true
  if [ ! -f "$syswow64/kernel32.dll" ] || [ ! -f "$syswow64/user32.dll" ]; then
    fail "the prefix has no 32-bit system folder (syswow64)"
  fi
  echo "$(find "$system32" -maxdepth 1 -name '*.dll' | wc -l) DLLs in system32," \
    "$(find "$syswow64" -maxdepth 1 -name '*.dll' | wc -l) in syswow64"
  local answer
  answer=$(run 'C:\windows\syswow64\cmd.exe' /c echo 32-bit) || fail "the 32-bit cmd.exe ended with $?"
  [ "$answer" = "32-bit" ] || fail "the 32-bit cmd.exe said \"$answer\""
  timeout 120 wineserver -w || wineserver -k || true
}

# An X server for the windows, whose screen is a file (XWD) the case can copy.
start_display() {
  mkdir -p /tmp/screen
  Xvfb :7 -screen 0 1024x768x24 -fbdir /tmp/screen -nolisten tcp > /dev/null 2>&1 &
  export DISPLAY=:7
  for _ in $(seq 100); do
    xdpyinfo > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb did not start"
}

disk_unit_tests() {
  begin_case "i686 unit tests: the disk request buffers and layouts"
  local test
  test=$(windows_path "$build32/platform/windows/tests/windows_disk_tests.exe")
  run "$test" --gtest_brief=1 > "$LAB_OUT/disk-tests.txt" 2>&1 || {
    cat "$LAB_OUT/disk-tests.txt"
    fail "windows_disk_tests (i686) failed"
  }
  tail -n 2 "$LAB_OUT/disk-tests.txt"
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hibernest'
# A value of the installed programs' list as 32-bit programs see it (WOW64's view of HKLM).
listed() {
  run reg query "$uninstall_key" /v "$1" /reg:32 2> /dev/null |
    awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

install() {
  begin_case "the 32-bit installer, silent"
  run "$(windows_path "$installer")" /S || fail "the installer ended with $?"
  cmp "$build32/bin/hibernest.exe" "$programs/hibernest.exe" ||
    fail "the 32-bit hibernest.exe is not in Program Files (x86)"
  cmp "$build64/bin/nativecmd.exe" "$programs/nativecmd.exe" || fail "nativecmd.exe is not beside it"
  [ -f "$programs/uninstall.exe" ] || fail "no uninstaller"
  [ ! -e "$drive_c/Program Files/Hibernest" ] || fail "installed into the 64-bit program folder"
  [ -f "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Hibernest.lnk" ] ||
    fail "no Start-menu entry"
  [ "$(listed DisplayVersion)" = "$version" ] || fail "not listed as installed, version $version"
  [ "$(listed UninstallString)" = "\"$programs_windows\\uninstall.exe\"" ] ||
    fail "the listed uninstaller is not the installed one: $(listed UninstallString)"
}

# Whether a Windows program of this file name still runs.
running() { grep -qs "${1%.exe}[.]exe" /proc/[0-9]*/cmdline; }

# The whole screen once the program's window is drawn (under TCG the first paint takes seconds:
# the screen is taken when three looks 3 s apart find it unchanged); the program is ended after.
screen_of() {  # PROGRAM OUTPUT
  local name=${1##*\\}
  run "$1" > /dev/null 2>&1 &
  local looks=0 same=0
  until [ $same -ge 2 ]; do
    [ $looks -lt 60 ] || fail "the screen of $name did not settle in 3 minutes"
    sleep 3
    looks=$((looks + 1))
    xdotool search --name "Intel Rapid Start" > /dev/null 2>&1 || continue
    cp /tmp/screen/Xvfb_screen0 "$2.next"
    if [ -f "$2" ] && cmp -s "$2" "$2.next"; then same=$((same + 1)); else same=0; fi
    mv "$2.next" "$2"
  done
  # taskkill of the 32-bit program did not return under TCG: the prefix's server ends it.
  wineserver -k 2> /dev/null || true
  for _ in $(seq 60); do running "$name" || return 0; sleep 1; done
  fail "$name did not end"
}

window_and_list() {
  begin_case "the installed 32-bit hibernest.exe: its window and --list --json"
  screen_of "$programs_windows\\hibernest.exe" "$LAB_OUT/window-32.xwd"
  echo "the window is drawn: $LAB_OUT/window-32.xwd"
  local list
  list=$(run "$programs_windows\\hibernest.exe" --list --json) || fail "--list --json ended with $?"
  echo "$list"
  jq -e '.disks | type == "array"' <<< "$list" > /dev/null || fail "--list --json is no disk list"
}

# Create and delete on made-up drives, through the installed folder: hibernest.exe's code on
# file-backed drives (Wine has no physical drives), 32-bit, beside the installed nativecmd.exe.
# A 32-bit stand-in diskpart.exe in the 32-bit system folder and a 64-bit one in the real one
# show which of the two a start reaches. drives.txt is one GPT drive of 1 GiB with a basic-data
# partition from 1 MiB to 513 MiB, in TestDrives' format (WriteTestDrives of
# GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})).
create_and_delete() {  # WINDOWS-VERSION PLATFORM-CODE DISKPART-REACHED COMMAND SCRIPT-LINE...
  local version=$1 code=$2 expected=$3 command=$4
  local steps=("${@:5}")
  begin_case "32-bit create and delete, Windows reported as $version"
  local drives=/win32/drives-$version
  cp "$lab_win32/drives.txt" "$drives"
  rm -f "$drives.diskpart.log"
  HIBERNEST_TEST_DRIVES=$(windows_path "$drives")
  export HIBERNEST_TEST_DRIVES
  run reg add 'HKCU\Software\Wine\AppDefaults\hibernest-test-drives.exe' /v Version /d "$version" /f \
    > /dev/null
  local result
  result=$(run "$programs_windows\\hibernest-test-drives.exe" --create --size 64) ||
    fail "the create ended with $?: $result"
  grep -q '\.\.\.\.\.Done\.' <<< "$result" || fail "the create is not done: $result"
  # The code a 32-bit program gets on this 64-bit system, and the partition made.
  jq -e --argjson code "$code" '.platformCode == $code and .rapidStartDiskIndex == 0' \
    <<< "$(run "$programs_windows\\hibernest-test-drives.exe" --list --json)" > /dev/null ||
    fail "after the create: not PlatformCode $code with a hibernation partition"
  result=$(run "$programs_windows\\hibernest-test-drives.exe" --delete) ||
    fail "the delete ended with $?: $result"
  grep -q '\.\.\.\.\.Done\.' <<< "$result" || fail "the delete is not done: $result"
  jq -e '.rapidStartDiskIndex == -1' \
    <<< "$(run "$programs_windows\\hibernest-test-drives.exe" --list --json)" > /dev/null ||
    fail "the hibernation partition is left after the delete"
  tr -d '\r' < "$drives.diskpart.log"
  # XP x64 sets the partition's type and deletes it through the disk requests; diskpart creates.
  local step
  for step in "${steps[@]}"; do
    tr -d '\r' < "$drives.diskpart.log" | grep -qxF "$step" || fail "diskpart got no \"$step\""
  done
  local started commands
  started=$(sed -n 's/^started as: //p' "$drives.diskpart.log" | tr -d '\r' | sort -u)
  [ "$started" = "$expected" ] || fail "diskpart was started as \"$started\", not \"$expected\""
  commands=$(sed -n 's/^command line: //p' "$drives.diskpart.log" | tr -d '\r' | sort -u)
  [ "$commands" = "$command /S C:\\users\\root\\Temp\\DPINPUT.TXT" ] ||
    [ "$commands" = "\"$command\" /S \"C:\\users\\root\\Temp\\DPINPUT.TXT\"" ] ||
    fail "diskpart's command line: $commands"
  run reg delete 'HKCU\Software\Wine\AppDefaults\hibernest-test-drives.exe' /f > /dev/null
}

diskpart_reached() {
  cp "$build32/platform/windows/tests/hibernest_test_drives.exe" "$programs/hibernest-test-drives.exe"
  cp "$build64/platform/windows/tests/diskpart_standin.exe" "$system32/diskpart.exe"
  cp "$build32/platform/windows/tests/diskpart_standin.exe" "$syswow64/diskpart.exe"
  # XP x64 (PlatformCode 3): through nativecmd.exe, a 64-bit process, to the real system folder.
  create_and_delete winxp64 3 'C:\windows\system32\diskpart.exe (64-bit)' \
    'C:\windows\system32\diskpart.exe' 'create partition primary size=64'
  # Windows 7 (PlatformCode 6): the 32-bit program starts diskpart itself, through Sysnative.
  # (The space is not given back: the first entry of a GPT is never extended.)
  create_and_delete win7 6 'C:\windows\system32\diskpart.exe (64-bit)' \
    'C:\windows\Sysnative\diskpart.exe' 'create partition primary size=64' 'delete partition'
  rm "$programs/hibernest-test-drives.exe"
}

uninstall() {
  begin_case "the silent uninstall"
  # The uninstaller copies itself away, starts the copy and ends; the copy does the work.
  run "$programs_windows\\uninstall.exe" /S || fail "the uninstaller ended with $?"
  for _ in $(seq 120); do
    [ -e "$programs" ] || break
    sleep 1
  done
  [ ! -e "$programs" ] || fail "the program folder is still there: $(ls "$programs")"
  [ -z "$(listed DisplayName)" ] || fail "still listed as installed"
}

guest() {
  mkdir -p /win32
  mount /dev/vda /win32
  start_display
  if [ "$step" = prefix ]; then
    make_prefix
    end_case
    wineserver -k 2> /dev/null || true
    umount /win32
    return 0
  fi
  # One Wine server for the whole run: each start would otherwise wait for Wine's own programs.
  wineserver -p
  disk_unit_tests
  install
  diskpart_reached
  window_and_list
  uninstall
  end_case
}
