# shellcheck shell=bash
# Partitions held by the kernel: an active LVM physical volume, an open LUKS2 container, a
# member of a running md RAID1, an active swap. Where such a partition fills its disk, a create
# (which could only shrink it) is refused with the reason and leaves the disk byte-identical;
# where it lies right in front of a hibernation partition, a delete deletes and says that the
# space stays unallocated, and why.
source "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"

# holder, the disk it fills, the disk where it lies in front of a hibernation partition
holders=(
  "lvm vda vdb"
  "luks vdc vdd"
  "raid1 vde vdf"
  "swap vdg vdh"
)

setup() {
  local holder full behind
  for entry in "${holders[@]}"; do
    read -r holder full behind <<< "$entry"
    make_image "$holder-full.img" 128M 'label: dos\ntype=83\n'
    make_image "$holder-behind.img" 256M 'label: dos\nsize=128MiB, type=83\nsize=64MiB, type=84\n'
    printf '%s\n' --disk "virtio=$holder-full.img" --disk "virtio=$holder-behind.img"
  done
}

# Makes PARTITION the holder's, and leaves it held.
hold() {  # HOLDER PARTITION NAME
  case $1 in
    lvm)
      pvcreate -q "$2"
      vgcreate -q "$3" "$2"
      lvcreate -q -y -l 100%FREE -n data "$3"
      ;;
    luks)
      echo -n lab-secret | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 \
        --pbkdf-force-iterations 1000 "$2" -
      echo -n lab-secret | cryptsetup open "$2" "$3" -
      ;;
    raid1) mdadm --create -q --run "/dev/md/$3" --level=1 --raid-devices=2 --metadata=1.2 "$2" missing ;;
    swap)
      mkswap -q "$2"
      swapon "$2"
      ;;
  esac
}

guest() {
  modprobe -a dm-mod dm-crypt raid1
  local entry holder full behind
  for entry in "${holders[@]}"; do
    read -r holder full behind <<< "$entry"
    begin_case "a create beside a held $holder"
    hold "$holder" "/dev/${full}1" "lab${full}"
    local before after result
    before=$(sha256sum < "/dev/$full")
    if result=$(hibernest --disk "/dev/$full" --create --size 64 --json); then
      fail "a create on the disk of a held $holder succeeded: $result"
    fi
    echo "$result"
    jq -e '.result == "failed" and (.changed | not)' <<< "$result" > /dev/null || fail "the create changed $full"
    jq -r .reason <<< "$result" | grep -q -i -E 'held by|in use as swap' ||
      fail "the refused create does not say what holds the partition"
    sync
    after=$(sha256sum < "/dev/$full")
    [ "$before" = "$after" ] || fail "the refused create changed a byte of $full"
    kernel_matches_table "$full"

    begin_case "a delete in front of a held $holder"
    hold "$holder" "/dev/${behind}1" "lab${behind}"
    result=$(hibernest --disk "/dev/$behind" --delete --json) || fail "the delete failed: $result"
    echo "$result"
    jq -e '.result == "deleted" and (.spaceGivenBack | not) and .unallocatedMB == 64 and
      (.reason | test("stay unallocated")) and (.reason | test("held by|in use as swap"))' \
      <<< "$result" > /dev/null || fail "the delete does not say that the space stays unallocated, and why"
    [ "$(hibernation_entries "/dev/$behind")" = 0 ] || fail "the hibernation partition is left on $behind"
    kernel_matches_table "$behind"
  done
  end_case
}

verify() {
  local entry holder full behind
  for entry in "${holders[@]}"; do
    read -r holder full behind <<< "$entry"
    sfdisk --verify "$holder-full.img"
    sfdisk --verify "$holder-behind.img"
    [ "$(sfdisk -J "$holder-full.img" | jq -c '[.partitiontable.partitions[] | [.start, .size, .type]]')" = \
      '[[2048,260096,"83"]]' ] || fail "$holder-full.img holds another table"
    # The held partition kept its size; the hibernation partition's space is free.
    [ "$(sfdisk -J "$holder-behind.img" | jq -c '[.partitiontable.partitions[] | [.start, .size, .type]]')" = \
      '[[2048,262144,"83"]]' ] || fail "$holder-behind.img: the held partition was changed"
  done
}
