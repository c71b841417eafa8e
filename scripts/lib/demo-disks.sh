# The demo machine: sparse disk image files with real file systems, and an
# SMBIOS table. Sourced by scripts/demo. Nothing here touches a disk of the
# machine: file systems are written into the image files at their partitions'
# offsets (NTFS through a loop device over the partition, detached at once).

# A GPT "SSD" with room for the hibernation partition, an MBR "HDD" that its
# partitions fill, a USB stick, and a second SSD that already holds one.
DEMO_SSD=ssd.img
DEMO_HDD=hdd.img
DEMO_STICK=stick.img
DEMO_HELD=ssd-with-hibernation.img
DEMO_SMBIOS=smbios.bin

demo_say() { echo "demo: $*" >&2; }

# Start and size in sectors of partition N of IMAGE, from sfdisk's dump.
demo_partition() {
  sfdisk --dump "$1" | awk -v name="$1$2" '$1 == name {
    gsub(/[=,]/, " "); for (i = 1; i <= NF; i++) { if ($i == "start") s = $(i + 1); if ($i == "size") n = $(i + 1) }
    print s, n }'
}

# NTFS in partition N of IMAGE, with FILEs in its root folder. mkntfs and
# ntfscp need a device of the partition's size: a loop device over the
# partition's bytes, detached again; where none can be made (not root, no loop
# driver), a sparse file of that size copied into place.
demo_ntfs() {  # IMAGE N LABEL FILE...
  local image=$1 number=$2 label=$3 start size target device= file
  shift 3
  read -r start size < <(demo_partition "$image" "$number")
  if [ "$(id -u)" -eq 0 ] &&
    device=$(losetup --find --show --offset $((start * 512)) --sizelimit $((size * 512)) \
      "$image" 2>/dev/null); then
    target=$device
  else
    target=$image.p$number
    truncate -s $((size * 512)) "$target"
  fi
  (
    trap '[ -z "$device" ] || losetup -d "$device"' EXIT
    mkntfs --quick --force --quiet --label "$label" --partition-start "$start" \
      --sectors-per-track 63 --heads 255 "$target" >/dev/null 2>&1
    for file in "$@"; do ntfscp --force "$target" "$file" "$(basename "$file")" >/dev/null; done
  )
  if [ -z "$device" ]; then
    dd if="$target" of="$image" bs=1M seek=$((start / 2048)) conv=sparse,notrunc status=none
    rm -f "$target"
  fi
}

# ext4 in partition N of IMAGE holding the files of FOLDER.
demo_ext4() {  # IMAGE N LABEL FOLDER
  local start size
  read -r start size < <(demo_partition "$1" "$2")
  mkfs.ext4 -q -F -L "$3" -d "$4" -E offset=$((start * 512)) "$1" $((size / 2))k
}

# FAT32 in partition N of IMAGE, with FILEs in its root folder.
demo_fat() {  # IMAGE N LABEL FILE...
  local image=$1 number=$2 label=$3 start size
  shift 3
  read -r start size < <(demo_partition "$image" "$number")
  mkfs.vfat -F 32 -s 1 -n "$label" --offset "$start" "$image" $((size / 2)) >/dev/null 2>&1
  [ $# -eq 0 ] || mcopy -i "$image@@$((start * 512))" "$@" ::/
}

# Two SODIMMs of MB each (default 4096: 8 GiB in all; at most 32767), as the
# firmware lists them: two memory devices (type 17, SMBIOS 2.8 layout) and the
# end-of-table structure.
demo_smbios() {  # FILE [MB]
  local handle locator mb=${2:-4096}
  {
    for handle in 1 2; do
      locator="ChannelA-DIMM$((handle - 1))"
      # type, length, handle, array handle, no error information
      printf "\x11\x28\x0$handle\x00\x00\x10\xfe\xff"
      # total width 72, data width 64, size in MB (little-endian), SODIMM, no set
      printf '\x48\x00\x40\x00'
      printf "$(printf '\\x%02x\\x%02x' $((mb & 0xff)) $((mb >> 8)))"
      printf '\x0d\x00'
      # locator string 1, bank string 2, DDR4, type detail
      printf '\x01\x02\x1a\x80\x00'
      # speed, maker, serial, asset, part, attributes, extended size, speeds
      printf '\x00%.0s' $(seq 0x15 0x27)
      printf '%s\0%s\0\0' "$locator" "BANK $((handle - 1))"
    done
    printf '\x7f\x04\x03\x00\x00\x00'
  } >"$1"
}

# Makes every demo disk in FOLDER that is not there yet.
demo_make_disks() {
  local folder=$1 files
  mkdir -p "$folder"
  files=$(mktemp -d)
  trap 'rm -rf "$files"' RETURN
  mkdir -p "$files/home/demo"
  printf 'Hibernest demo disk. Nothing here is real.\n' >"$files/readme.txt"
  printf 'Photos, letters and a budget would be here.\n' >"$files/home/demo/notes.txt"
  seq 1 20000 >"$files/numbers.txt"

  if [ ! -e "$folder/$DEMO_SSD" ]; then
    demo_say "making $folder/$DEMO_SSD: GPT, 40 GiB, about 19 GiB free"
    truncate -s 40G "$folder/$DEMO_SSD.new"
    sfdisk --quiet "$folder/$DEMO_SSD.new" <<'EOF'
label: gpt
size=260MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="EFI system partition"
size=16MiB, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE, name="Microsoft reserved partition"
size=20GiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Basic data partition"
EOF
    demo_fat "$folder/$DEMO_SSD.new" 1 SYSTEM "$files/readme.txt"
    demo_ntfs "$folder/$DEMO_SSD.new" 3 Windows "$files/readme.txt" "$files/numbers.txt"
    mv "$folder/$DEMO_SSD.new" "$folder/$DEMO_SSD"
  fi

  if [ ! -e "$folder/$DEMO_HDD" ]; then
    demo_say "making $folder/$DEMO_HDD: MBR, 16 GiB, NTFS and ext4, no free space"
    truncate -s 16G "$folder/$DEMO_HDD.new"
    sfdisk --quiet "$folder/$DEMO_HDD.new" <<'EOF'
label: dos
size=10GiB, type=7
type=83
EOF
    demo_ntfs "$folder/$DEMO_HDD.new" 1 Data "$files/readme.txt"
    demo_ext4 "$folder/$DEMO_HDD.new" 2 linux "$files"
    mv "$folder/$DEMO_HDD.new" "$folder/$DEMO_HDD"
  fi

  if [ ! -e "$folder/$DEMO_HELD" ]; then
    demo_say "making $folder/$DEMO_HELD: GPT, 16 GiB, NTFS and a 4 GiB hibernation partition"
    truncate -s 16G "$folder/$DEMO_HELD.new"
    sfdisk --quiet "$folder/$DEMO_HELD.new" <<'EOF'
label: gpt
size=11GiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Basic data partition"
size=4GiB, type=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593
EOF
    demo_ntfs "$folder/$DEMO_HELD.new" 1 Games "$files/readme.txt"
    mv "$folder/$DEMO_HELD.new" "$folder/$DEMO_HELD"
  fi

  if [ ! -e "$folder/$DEMO_STICK" ]; then
    demo_say "making $folder/$DEMO_STICK: a 2 GiB USB stick (removable: never listed)"
    truncate -s 2G "$folder/$DEMO_STICK.new"
    printf 'label: dos\ntype=c\n' | sfdisk --quiet "$folder/$DEMO_STICK.new"
    demo_fat "$folder/$DEMO_STICK.new" 1 STICK "$files/readme.txt"
    mv "$folder/$DEMO_STICK.new" "$folder/$DEMO_STICK"
  fi

  [ -e "$folder/$DEMO_SMBIOS" ] || demo_smbios "$folder/$DEMO_SMBIOS"
}
