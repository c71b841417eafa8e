# shellcheck shell=bash
# The guest's side of tests/lab/power-cuts. The host writes $LAB_OUT/plan: a first line with the
# role, then one line per disk, "INDEX SCENARIO [DELAY]" (INDEX is the disk's place on QEMU's
# command line; its virtio serial is lab-virtioINDEX). Roles:
#   change   start each disk's change DELAY seconds after the mark "ready" (all at once, each
#            with its own instance mark), recording started.INDEX, run.INDEX.json/.err and
#            ended.INDEX; the host cuts the power at a moment of its choice
#   check    what the next start finds after a cut (the window, --list, the next change),
#            each disk's findings in check.INDEX; a third field 1 on a disk whose table is
#            between two steps of its change, which the start must tell as cut off, and a
#            fourth field 1 on a GPT whose two copies differ, which the start must tell too
# Each disk's change keeps its note of the change in progress in $LAB_OUT/stateINDEX, and its
# interpreter the backups and markers in $LAB_OUT/backupsINDEX, which outlive the cut as the
# system's own disk would; the host hands them on to the checking guest.
#   errors   each disk's change once (QEMU fails one of its writes or flushes), its outcome
#            in run.INDEX.*; a checking guest without the failing requests comes after
# shellcheck source=tests/lab/cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"
# shellcheck source=tests/lab/cuts/scenarios.sh
source "$(dirname "${BASH_SOURCE[0]}")/scenarios.sh"

uptime_now() { cut -d' ' -f1 /proc/uptime; }

# The guest's node of the disk at INDEX, found by its serial.
disk_node() {  # INDEX
  local block
  for block in /sys/block/vd*; do
    [ "$(cat "$block/serial" 2> /dev/null)" = "lab-virtio$1" ] && echo "/dev/${block##*/}" && return 0
  done
  echo "no disk with serial lab-virtio$1" >&2
  return 1
}

# One disk's change, as a user would start it, with its own instance mark and script folder so
# that the changes of several disks run side by side.
run_change() {  # INDEX SCENARIO
  scenario "$2"
  local disk
  disk=$(disk_node "$1")
  mkdir -p "/run/user/0/cut$1" "/tmp/cut$1"
  chmod 0700 "/run/user/0/cut$1" "/tmp/cut$1"
  local arguments=(--disk "$disk" --json)
  if [ "$change" = create ]; then arguments+=(--create --size "$create_mib"); else arguments+=(--delete); fi
  uptime_now > "$LAB_OUT/started.$1"
  # The disk's counts of requests (the kernel's stat: writes are field 5, flushes field 15).
  cat "/sys/block/${disk#/dev/}/stat" > "$LAB_OUT/stat.$1"
  local status=0
  XDG_RUNTIME_DIR=/run/user/0/cut$1 TMPDIR=/tmp/cut$1 HIBERNEST_BACKUP_DIR=$LAB_OUT/backups$1 \
    HIBERNEST_STATE_DIR=$LAB_OUT/state$1 "$LAB_BUILD/bin/hibernest" "${arguments[@]}" > "$LAB_OUT/run.$1.json" 2> "$LAB_OUT/run.$1.err" ||
    status=$?
  cat "/sys/block/${disk#/dev/}/stat" >> "$LAB_OUT/stat.$1"
  echo "$(uptime_now) $status" > "$LAB_OUT/ended.$1"
}

# A mounted scenario's file system stays mounted through its change.
mount_data() {  # INDEX SCENARIO
  scenario "$2"
  local disk
  disk=$(disk_node "$1")
  mkdir -p "/mnt/data$1"
  mount "$disk$data_partition" "/mnt/data$1"
}

# What the next start finds on one disk after a cut or an error (the host has checked the table,
# the file system and the payload): each finding a line "ok WHAT" or "FAILED WHAT: WHY" in
# check.INDEX. Runs beside the other disks' checks, with the instance mark of its disk.
check_disk() {  # INDEX SCENARIO BETWEEN DAMAGED
  local index=$1 between=$3 damaged=$4 disk findings=$LAB_OUT/check.$1
  scenario "$2"
  disk=$(disk_node "$index")
  export XDG_RUNTIME_DIR=/run/user/0/cut$index TMPDIR=/tmp/cut$index
  # The note names the disk as the cut guest knew it; here it may have another node.
  export HIBERNEST_STATE_DIR=$LAB_OUT/state$index HIBERNEST_BACKUP_DIR=$LAB_OUT/backups$index
  [ ! -f "$HIBERNEST_STATE_DIR/change-in-progress" ] ||
    sed -i "s|^disk: .*|disk: $disk|" "$HIBERNEST_STATE_DIR/change-in-progress"
  mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 0700 "$XDG_RUNTIME_DIR" "$TMPDIR"
  : > "$findings"
  finding() { if [ "$2" = 0 ]; then echo "ok $1" >> "$findings"; else echo "FAILED $1: $3" >> "$findings"; fi; }

  # --list sees the table as it is: the hibernation partition where the table has one, and
  # every partition.
  local status=0 listed
  listed=$(hibernest --disk "$disk" --list --json 2> "$findings.err") || status=$?
  if [ "$status" = 0 ]; then
    local entries partitions
    entries=$(hibernation_entries "$disk" 2> /dev/null || echo 0)
    partitions=$(sfdisk -J "$disk" 2> /dev/null | jq '.partitiontable.partitions | length' || echo 0)
    jq -e --argjson entries "$entries" --argjson partitions "$partitions" \
      '(.rapidStartDiskIndex >= 0) == ($entries > 0) and (.disks[0].partitions | length) == $partitions' \
      <<< "$listed" > /dev/null || status=1
  fi
  finding list "$status" "$(tr '\n' ' ' <<< "$listed" | head -c 300)"
  # A table between two steps is a change cut off: the start says so, and how far it got.
  if [ "$between" = 1 ]; then
    status=0
    jq -e '.interruptedChange | test("was cut off")' <<< "$listed" > /dev/null 2>&1 || status=1
    finding "table between two steps, told as cut off" "$status" \
      "$(tr '\n' ' ' <<< "$listed" | head -c 300)"
  fi
  # Two GPT copies that differ: the start says so, and the next change writes both again.
  if [ "$damaged" = 1 ]; then
    status=0
    jq -e '.disks[0].tableDamage | length > 0' <<< "$listed" > /dev/null 2>&1 || status=1
    finding "two GPT copies that differ, told" "$status" "$(tr '\n' ' ' <<< "$listed" | head -c 300)"
  fi

  # The change offered next completes: a delete where a hibernation partition is or the start
  # offers to finish a delete cut off before its give-back, else a create.
  # An NTFS that a cut left inside ntfsresize's moves is inconsistent to ntfsresize until Windows
  # has checked it: a create refused with that, and with what to do, is a true status.
  status=0
  local next=(--create --size "$create_mib") output
  [ "$(hibernation_entries "$disk" 2> /dev/null || true)" = 0 ] || next=(--delete)
  ! jq -e '.interruptedChange | test("Delete again to finish it: that gives")' <<< "$listed" > /dev/null 2>&1 ||
    next=(--delete)
  output=$(hibernest --disk "$disk" --json "${next[@]}" 2>&1) || status=$?
  if [ "$status" != 0 ] && [ "$fs" = ntfs ] && grep -q 'start Windows once' <<< "$output"; then
    echo "ok next ${next[0]#--}: told to let Windows check the NTFS first" >> "$findings"
    echo "told: left for Windows' check" >> "$findings"
  else
    finding "next ${next[0]#--}" "$status" "$(tr '\n' ' ' <<< "$output" | tail -c 300)"
  fi
  # The payload's file system after it: clean, whatever the cut left for the next change to mend.
  status=0
  local part=$disk$data_partition  # virtio disks: /dev/vdb2
  if [ "$fs" = ntfs ]; then
    output=$(ntfsfix -n "$part" 2>&1) || status=$?
    ! grep -q 'BAD\|corrupt\|[Ee]rror' <<< "$output" || status=1
  else
    output=$(e2fsck -fn "$part" 2>&1) || status=$?
  fi
  finding "file system after the next change" "$status" "$(tail -n 4 <<< "$output")"
  status=0
  output=$(sfdisk --verify "$disk" 2>&1) || status=$?
  if [ "$status" = 0 ] && [ "$(sfdisk -J "$disk" | jq -r .partitiontable.label)" = gpt ]; then
    output=$(sgdisk -v "$disk" 2>&1) || true
    grep -q '^No problems found' <<< "$output" || status=1
  fi
  finding "table after the next change" "$status" "$(grep -v '^$' <<< "$output")"
}

# Every disk's check, a few at a time.
check_disks() {  # "INDEX SCENARIO BETWEEN DAMAGED"...
  local line
  for line in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
    # shellcheck disable=SC2086 # the line's words are the arguments
    check_disk $line &
  done
  wait
}

# The window's first frame with every disk read.
check_window() {
  mkfifo /run/first-frame
  (HIBERNEST_FIRST_FRAME_FD=3 timeout 300 "$LAB_BUILD/bin/hibernest" /DEBUG 3> /run/first-frame \
    2> "$LAB_OUT/window.log" > /dev/null) &
  local window=$! status=0
  timeout 300 head -c1 /run/first-frame > "$LAB_OUT/first-frame" || true
  wait $window || status=$?
  [ -s "$LAB_OUT/first-frame" ] || status=1
  [ "$(grep -c '^PartitionStyle=' "$LAB_OUT/window.log")" = "$1" ] || status=1
  if [ "$status" = 0 ]; then echo ok > "$LAB_OUT/window"; else echo "FAILED $status" > "$LAB_OUT/window"; fi
}

guest() {
  local role index name delay
  role=$(head -n1 "$LAB_OUT/plan")
  mapfile -t disks < <(tail -n +2 "$LAB_OUT/plan")
  case $role in
    change)
      for line in "${disks[@]}"; do
        read -r index name _ <<< "$line"
        [ "$name" != gpt-delete-mounted ] || mount_data "$index" "$name"
      done
      uptime_now > "$LAB_OUT/ready"
      for line in "${disks[@]}"; do
        read -r index name delay <<< "$line"
        (sleep "$delay" && run_change "$index" "$name") &
      done
      wait
      ;;
    check)
      # Before any check changes a disk: the window reads them as the cut left them.
      check_window "${#disks[@]}"
      local checks=()
      for line in "${disks[@]}"; do
        read -r index name between damaged <<< "$line"
        checks+=("$index $name ${between:-0} ${damaged:-0}")
      done
      check_disks "${checks[@]}"
      ;;
    errors)
      for line in "${disks[@]}"; do
        read -r index name _ <<< "$line"
        while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
        run_change "$index" "$name" &
      done
      wait
      ;;
  esac
}
