# shellcheck shell=bash
# A delete gives the space back to a mounted ext4, btrfs and XFS, which grow while they stay
# mounted; and, with no Rapid Start device in this guest's firmware, --check says it is absent.
# The hibernation partition lies right behind each file system: on MBR, and on GPT as the third
# entry (the first entry of a GPT is never extended).
source "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"

# disk, file system, mkfs, the check after unmounting
grown=(
  "vda ext4 mkfs.ext4 -q -F|e2fsck -f -n"
  "sda btrfs mkfs.btrfs -q -f|btrfs check --readonly"
  "nvme0n1 xfs mkfs.xfs -q -f|xfs_repair -n"
)

setup() {
  local hibernation=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593
  make_image ext4.img 1G 'label: dos\nsize=300MiB, type=83\nsize=64MiB, type=84\n'
  make_image btrfs.img 1G "label: gpt\nsize=32MiB, type=L\nsize=300MiB, type=L\nsize=64MiB, type=$hibernation\n"
  make_image xfs.img 1G "label: gpt\nsize=32MiB, type=L\nsize=320MiB, type=L\nsize=64MiB, type=$hibernation\n"
  printf '%s\n' --disk virtio=ext4.img --disk sata=btrfs.img --disk nvme=xfs.img
}

# The partition that holds the file system, and its node.
data_partition() {  # DISK
  local last
  last=$(sfdisk -J "/dev/$1" | jq -r '.partitiontable.partitions | length')
  sfdisk -J "/dev/$1" | jq -r ".partitiontable.partitions[$((last - 2))].node"
}

guest() {
  begin_case "no Rapid Start device"
  local check
  if check=$(hibernest --check --json); then fail "--check calls a machine without the device ready"; fi
  echo "$check"
  jq -e '.firmwareDevice.state == "absent" and
    (.checks[] | select(.name == "firmwareDevice") | .answer == "no" and .advice != "")' \
    <<< "$check" > /dev/null || fail "--check --json does not report the device absent, with advice"
  hibernest --check > "$LAB_OUT/check.txt" || true
  cat "$LAB_OUT/check.txt"
  grep -A1 '^\[no\] *Firmware Rapid Start device' "$LAB_OUT/check.txt" | grep -q -- '->' ||
    fail "--check does not say what to do without the device"

  local entry
  for entry in "${grown[@]}"; do
    local disk fs mkfs fsck
    read -r disk fs mkfs <<< "${entry%%|*}"
    fsck=${entry#*|}
    begin_case "online grow of a mounted $fs on $disk"
    local node mounted=/mnt/$fs
    node=$(data_partition "$disk")
    $mkfs "$node"
    mkdir -p "$mounted"
    mount "$node" "$mounted"
    local before after result
    before=$(df -B1 --output=size "$mounted" | tail -n1)
    result=$(hibernest --disk "/dev/$disk" --delete --json) || fail "the delete on $disk failed: $result"
    echo "$result"
    jq -e '.result == "deleted" and .spaceGivenBack and .unallocatedMB == 0 and
      (.status | endswith(".....Done.")) and .reason == ""' <<< "$result" > /dev/null ||
      fail "the delete on $disk did not give the space back to the mounted $fs"
    kernel_matches_table "$disk"
    after=$(df -B1 --output=size "$mounted" | tail -n1)
    echo "$fs: $before -> $after bytes"
    [ $((after - before)) -ge $((60 * 1024 * 1024)) ] || fail "the mounted $fs did not grow by 64 MB"
    umount "$mounted"
    $fsck "$node" || fail "$fs is not clean after growing"
    table_of "/dev/$disk" > "$LAB_OUT/$fs.table"
  done
  end_case
}

verify() {
  local fs
  for fs in ext4 btrfs xfs; do
    sfdisk --verify "$fs.img"
    [ "$(hibernation_entries "$fs.img")" = 0 ] || fail "the hibernation partition is left on $fs.img"
    [ "$(table_of "$fs.img")" = "$(cat "$fs.table")" ] || fail "$fs.img holds another table"
  done
  sgdisk -v btrfs.img
  sgdisk -v xfs.img
  # The file system's partition took the 64 MB: it ends where the hibernation partition did.
  [ "$(sfdisk -J ext4.img | jq '.partitiontable.partitions[0].size')" = $(((300 + 64) * 2048)) ] ||
    fail "the ext4 partition did not take the space"
  [ "$(sfdisk -J btrfs.img | jq '.partitiontable.partitions[1].size')" = $(((300 + 64) * 2048)) ] ||
    fail "the btrfs partition did not take the space"
  [ "$(sfdisk -J xfs.img | jq '.partitiontable.partitions[1].size')" = $(((320 + 64) * 2048)) ] ||
    fail "the XFS partition did not take the space"
}
