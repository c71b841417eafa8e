# shellcheck shell=bash
# Disks as their drivers report them, the kernel told of each change, and the firmware's
# Rapid Start device: one guest with an NVMe disk, a SATA solid-state disk, a virtio disk (which
# the kernel calls rotating), a USB stick, and the SSDT of tests/lab/rapid-start.asl.
source "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"

# Each disk a size of its own, so that a listing's sizes tell them apart.
disks=(nvme0n1 sda vda)

setup() {
  make_image nvme.img 3G 'label: gpt\nsize=512MiB, type=L\n'
  make_image sata.img 2G 'label: dos\nsize=512MiB, type=83\n'
  make_image virtio.img 2560M 'label: gpt\nsize=256MiB, type=L\nsize=256MiB, type=L\n'
  make_image usb.img 1G 'label: dos\ntype=c\n'
  iasl -p rapid-start "$(dirname "${BASH_SOURCE[0]}")/../rapid-start.asl" > /dev/null
  printf '%s\n' --disk nvme=nvme.img --disk sata=sata.img,ssd --disk virtio=virtio.img \
    --disk usb=usb.img --acpitable rapid-start.aml
}

storage_of() {  # DISK: solid-state or rotating, as the kernel says
  [ "$(cat "/sys/block/$1/queue/rotational")" = 0 ] && echo solidState || echo rotating
}

guest() {
  begin_case "the fixed disks, listed"
  [ "$(cat /sys/block/sdb/removable)" = 1 ] || fail "the USB stick is not sdb, or not removable"
  local listed expected
  listed=$(hibernest --list --json)
  echo "$listed"
  expected=$(for disk in "${disks[@]}"; do blockdev --getsize64 "/dev/$disk"; done | sort -n)
  [ "$(jq '.disks[].sizeBytes' <<< "$listed" | sort -n)" = "$expected" ] ||
    fail "--list does not show exactly the NVMe, SATA and virtio disks (sizes $expected)"
  [ "$(jq '[.disks[] | select(.readOnly)] | length' <<< "$listed")" = 0 ] || fail "a disk listed read-only"
  # Every disk has a name to show, the virtio disk (which has no model) its kernel name.
  [ "$(jq -r '.disks[].product' <<< "$listed" | grep -c '[^ ]')" = 3 ] || fail "a disk listed without a name"
  jq -e '[.disks[].product] | index("vda")' <<< "$listed" > /dev/null || fail "the virtio disk is not named vda"

  begin_case "the window's first picture"
  # The window draws its first frame offscreen, writes a byte to descriptor 3 (a pipe) and
  # closes; its log says which disks it read and which one it chose.
  mkfifo /run/first-frame
  (HIBERNEST_FIRST_FRAME_FD=3 timeout 300 "$LAB_BUILD/bin/hibernest" /DEBUG 3> /run/first-frame \
    2> "$LAB_OUT/window.log" > /dev/null) &
  local window=$!
  timeout 300 head -c1 /run/first-frame > "$LAB_OUT/first-frame" || true
  wait $window || fail "the window ended with $? (its log: $LAB_OUT/window.log)"
  [ -s "$LAB_OUT/first-frame" ] || fail "the window showed no first frame"
  [ "$(grep -c '^PartitionStyle=' "$LAB_OUT/window.log")" = 3 ] || fail "the window did not read 3 disks"
  local chosen
  chosen=$(grep -A1 '^DiskPanelCtrl' "$LAB_OUT/window.log" | sed -n 's/^DiskIndex=//p' | tail -n1)
  echo "the window chose disk $chosen"
  # A create without a disk goes to the disk the window chose.
  hibernest --create --size 64 > /dev/null || fail "the create on the window's disk failed"
  [ "$(hibernest --list --json | jq .rapidStartDiskIndex)" = "$chosen" ] ||
    fail "the command line created on another disk than the window's $chosen"
  hibernest --delete > /dev/null || fail "the delete on the window's disk failed"

  begin_case "the firmware's Rapid Start device"
  local device=/sys/bus/acpi/devices/INT3392:00 check
  [ "$(basename "$(readlink "$device/driver")")" = intel_rapid_start ] ||
    fail "the kernel's intel_rapid_start driver is not bound to INT3392"
  echo 120 > "$device/wakeup_time"
  check=$(hibernest --check --json || true)
  echo "$check"
  jq -e '.firmwareDevice | .state == "present" and .status == 15 and .driverBound and
    .driver == "intel_rapid_start"' <<< "$check" > /dev/null ||
    fail "--check --json does not report the device and its driver"
  jq -e --argjson events "$(cat "$device/wakeup_events")" '.rapidStartSettings | .readable and
    .timerMinutes == 120 and .timer == ($events % 2 == 1) and .lowBattery == ($events % 4 >= 2)' \
    <<< "$check" > /dev/null || fail "--check --json does not report the settings the driver reads"
  hibernest --check > "$LAB_OUT/check.txt" || true
  cat "$LAB_OUT/check.txt"
  grep -q '^\[yes\] *Firmware Rapid Start device' "$LAB_OUT/check.txt" || fail "--check: the device is not there"
  grep -q 'intel_rapid_start' "$LAB_OUT/check.txt" || fail "--check does not name the driver"

  begin_case "Rapid Start's settings, set through the kernel's driver"
  # Low battery on and the timer off first, so that each option below has bits to change.
  echo 2 > "$device/wakeup_events"
  hibernest --rapid-start-timer 30 || fail "--rapid-start-timer 30 failed"
  [ "$(cat "$device/wakeup_time")" = 30 ] || fail "wakeup_time reads $(cat "$device/wakeup_time"), not 30"
  [ "$(cat "$device/wakeup_events")" = 3 ] || fail "wakeup_events reads $(cat "$device/wakeup_events"), not 3"
  hibernest --rapid-start-low-battery off || fail "--rapid-start-low-battery off failed"
  [ "$(cat "$device/wakeup_events")" = 1 ] || fail "the low-battery bit is not cleared"
  [ "$(hibernest --rapid-start-timer 30 --rapid-start-low-battery off)" = \
    "Unchanged: timer on (30 minutes), low battery off" ] || fail "settings that hold were not unchanged"
  jq -e '.rapidStartSettings | .readable and .timer and .timerMinutes == 30 and (.lowBattery | not)' \
    <<< "$(hibernest --check --json || true)" > /dev/null || fail "--check --json does not report both"
  # This firmware refuses a timer over a day (tests/lab/rapid-start.asl); Hibernest takes up to a week.
  local refused status=0
  refused=$(hibernest --rapid-start-timer 2000 --rapid-start-low-battery on 2>&1 > /dev/null) || status=$?
  echo "$refused"
  [ "$status" = 1 ] || fail "a refused timer ended with status $status, not 1"
  grep -q 'refused the value (wakeup_time = 2000: Invalid argument)' <<< "$refused" ||
    fail "a refused timer does not say why: $refused"
  [ "$(cat "$device/wakeup_time") $(cat "$device/wakeup_events")" = "30 1" ] ||
    fail "a refused timer changed the settings: $(cat "$device/wakeup_time") $(cat "$device/wakeup_events")"

  begin_case "create and delete; the kernel is told"
  local disk
  for disk in "${disks[@]}"; do
    hibernest --disk "/dev/$disk" --create --size 64 || fail "the create on $disk failed"
    [ "$(hibernation_entries "/dev/$disk")" = 1 ] || fail "no hibernation partition on $disk"
    kernel_matches_table "$disk"
    local check
    check=$(hibernest --disk "/dev/$disk" --check --json || true)
    echo "$check"
    [ "$(jq -r .partition.storage <<< "$check")" = "$(storage_of "$disk")" ] ||
      fail "--check calls $disk $(jq -r .partition.storage <<< "$check"), the kernel $(storage_of "$disk")"
    [ "$(jq -c '[.partition.removable, .partition.external]' <<< "$check")" = '[false,false]' ] ||
      fail "--check does not call $disk fixed and internal"
    hibernest --disk "/dev/$disk" --delete || fail "the delete on $disk failed"
    [ "$(hibernation_entries "/dev/$disk")" = 0 ] || fail "the hibernation partition on $disk is still there"
    kernel_matches_table "$disk"
    table_of "/dev/$disk" > "$LAB_OUT/$disk.table"
  done
  end_case
}

verify() {
  local image
  for image in nvme sata virtio usb; do
    sfdisk --verify "$image.img"
    [ "$(hibernation_entries "$image.img")" = 0 ] || fail "a hibernation partition is left on $image.img"
  done
  sgdisk -v nvme.img
  sgdisk -v virtio.img
  # What the guest read last is what the images hold.
  [ "$(table_of nvme.img)" = "$(cat nvme0n1.table)" ] || fail "nvme.img holds another table"
  [ "$(table_of sata.img)" = "$(cat sda.table)" ] || fail "sata.img holds another table"
  [ "$(table_of virtio.img)" = "$(cat vda.table)" ] || fail "virtio.img holds another table"
}
