# shellcheck shell=bash disable=SC2154  # work is set by the script that sources this one
# The host's side of a disk left by a change stopped anywhere: the pristine images with their
# payloads, and the checks of an image as a power cut or a lost cache leaves it. Shared by
# tests/lab/power-cuts and tests/lab/log-writes. The sourcing script sets `work`, the folder
# that holds each scenario's NAME.img, NAME.sums, NAME.before and NAME.after.
# shellcheck source=tests/lab/cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../cases.sh"
# shellcheck source=tests/lab/cuts/scenarios.sh
source "$(dirname "${BASH_SOURCE[0]}")/scenarios.sh"

# e2fsck's settings for the mend of a cut resize2fs, the very file hibernest-diskpart gives it.
e2fsck_after_a_cut=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../../platform/linux/e2fsck-after-a-cut.conf")

# A table compared without the partitions' random identities.
comparable_table() { table_of "$1" | sed 's/, uuid=[^,]*//'; }

# Where the payload's partition of the scenario set last lies: "START SECTORS", or "- -" where
# the table cannot be read ("null null" where it has no such partition).
payload_place() {  # IMAGE
  sfdisk -J "$1" 2> /dev/null |
    jq -r ".partitiontable.partitions[$((data_partition - 1))] | \"\\(.start) \\(.size)\"" || echo "- -"
}

# The pristine image of a scenario and its payload, made on the host: the file system in a file
# of the partition's size, the files written, every other one removed, and the file laid into
# the image; the files' checksums in NAME.sums and the table in NAME.before.
make_payload() {  # NAME
  local name=$1 image=$work/$1.img
  scenario "$name"
  make_image "$image" "${disk_mib}M" "$table"
  local start sectors part=$work/$name.part files=$work/$name.files
  read -r start sectors < <(payload_place "$image")
  truncate -s $((sectors * 512)) "$part"
  mkdir -p "$files"
  local count=$((payload_mib / 4)) i
  for i in $(seq -w 1 "$count"); do head -c 4M /dev/urandom > "$files/file$i"; done
  if [ "$fs" = ntfs ]; then
    mkntfs -q -F -f -p "$start" -H 255 -S 63 "$part" 2> /dev/null
    mkdir -p "$work/mnt"
    ntfs-3g "$part" "$work/mnt"
    cp "$files"/file* "$work/mnt/"
    for i in $(seq -w 2 2 "$count"); do rm "$work/mnt/file$i"; done
    umount "$work/mnt"
  else
    mkfs.ext4 -q -F -b 4096 -d "$files" "$part"
    for i in $(seq -w 2 2 "$count"); do debugfs -w -R "rm file$i" "$part" > /dev/null 2>&1; done
  fi
  for i in $(seq -w 2 2 "$count"); do rm "$files/file$i"; done
  (cd "$files" && sha256sum file*) > "$work/$name.sums"
  dd if="$part" of="$image" bs=1M seek=$((start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
  rm -rf "$part" "$files"
  comparable_table "$image" > "$work/$name.before"
}

finding() {  # FINDINGS WHAT STATUS [WHY]
  if [ "$3" = 0 ]; then echo "ok $2" >> "$1"; else echo "FAILED $2: $(head -c 300 <<< "${4:-}" | tr '\n' ' ')" >> "$1"; fi
}

# The host's checks of a cut image: the table sound and the one from before or after, or one
# between two steps of the change (IMAGE.between, which the checking guest must find told as a
# change cut off); the file system of the payload's partition clean (a journal cut while mounted
# replayed first, as the next boot does) and every payload file with its checksum. An ext4 that
# a cut left inside resize2fs, with the marker of that resize in BACKUPS, holds with errors that
# e2fsck -p mends (IMAGE.mend), as the next change must then do.
check_on_host() {  # IMAGE NAME FINDINGS BACKUPS
  local image=$1 name=$2 findings=$3 backups=$4 output status=0
  scenario "$name"
  output=$(sfdisk --verify "$image" 2>&1) || status=$?
  grep -q '^No errors detected' <<< "$output" || status=1
  finding "$findings" sfdisk "$status" "$output"
  if [ "$(sfdisk -J "$image" | jq -r .partitiontable.label)" = gpt ]; then
    output=$(sgdisk -v "$image" 2>&1) || true
    if grep -q '^No problems found' <<< "$output"; then
      echo "ok sgdisk" >> "$findings"
    elif grep -q '^No errors detected' <<< "$(sfdisk --verify "$image" 2>&1)"; then
      # A cut between the two copies of a table write: each copy is whole or fails its checksum,
      # and the disk reads as one of them. That holds only when the next start tells it and the
      # next change writes both copies again.
      echo "ok sgdisk: the two GPT copies differ, to be told at the next start" >> "$findings"
      grep -v '^$' <<< "$output" > "$image.damaged"
    else
      finding "$findings" sgdisk 1 "$(grep -v '^$' <<< "$output")"
    fi
  fi
  local now
  now=$(comparable_table "$image")
  if [ "$now" = "$(cat "$work/$name.before")" ]; then echo "ok table: before" >> "$findings"
  elif [ "$now" = "$(cat "$work/$name.after")" ]; then echo "ok table: after" >> "$findings"
  else
    echo "ok table: between two steps, to be told as cut off" >> "$findings"
    printf '%s\n' "$now" > "$image.between"
  fi

  local start sectors part=$image.part
  read -r start sectors < <(payload_place "$image")
  if [ "$start" = - ] || [ "$start" = null ]; then
    finding "$findings" filesystem 1 "partition $data_partition is gone"
    return 0
  fi
  dd if="$image" of="$part" bs=512 skip="$start" count="$sectors" conv=sparse status=none
  status=0
  local files=$image.files
  mkdir -p "$files"
  if [ "$fs" = ntfs ]; then
    output=$(ntfsfix -n "$part" 2>&1) || status=$?
    ! grep -q 'BAD\|corrupt\|[Ee]rror' <<< "$output" || status=1
    local bad
    bad=$(grep -i 'bad\|corrupt\|error' <<< "$output" || true)
    if [ "$status" != 0 ] && compgen -G "$backups/ntfs-resize-*" > /dev/null &&
      [ -z "$(grep -iv 'alternate boot sector' <<< "$bad")" ]; then
      # Shrunk by ntfsresize, its partition not yet: the alternate boot sector lies at the
      # volume's new end, where the finished shrink puts the partition's end.
      echo "ok filesystem: a shrink cut before its table write, which the next change finishes: $(tr '\n' ' ' <<< "$bad")" >> "$findings"
    else
      finding "$findings" filesystem "$status" "$bad"
    fi
    status=0
    output=$( (ntfs-3g -o ro "$part" "$files" && cd "$files" && sha256sum -c --quiet "$work/$name.sums") 2>&1) ||
      status=$?
    umount "$files" 2> /dev/null || true
  else
    e2fsck -E journal_only -p "$part" > /dev/null 2>&1 || true
    output=$(e2fsck -fn "$part" 2>&1) || status=$?
    if [ "$status" != 0 ] && compgen -G "$backups/ext-resize-*" > /dev/null && mended_by_preen "$part"; then
      echo "ok filesystem: the errors of a cut resize2fs, which e2fsck -p mends: $(grep -v '^Pass\|^$' <<< "$output" | head -n 3 | tr '\n' ' ')" >> "$findings"
      touch "$image.mend"
    else
      finding "$findings" filesystem "$status" "$(tail -n 4 <<< "$output")"
    fi
    status=0
    output=$( (debugfs -R "rdump / $files" "$part" && cd "$files" && sha256sum -c --quiet "$work/$name.sums") 2>&1) ||
      status=$?
  fi
  finding "$findings" payload "$status" "$output"
  rm -rf "$part" "$files"
}

# Whether e2fsck -p with hibernest-diskpart's settings, on a copy, leaves the file system clean.
mended_by_preen() {  # PART
  local copy=$1.preen status=0
  cp --sparse=always "$1" "$copy"
  E2FSCK_CONFIG=$e2fsck_after_a_cut e2fsck -fp "$copy" > /dev/null 2>&1 || [ $? -le 1 ] || status=1
  [ "$status" = 0 ] && e2fsck -fn "$copy" > /dev/null 2>&1 || status=1
  rm -f "$copy"
  return "$status"
}
