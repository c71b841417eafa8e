# shellcheck shell=bash
# What the lab's groups share, on the host and in the guest (sourced by tests/lab/groups/*.sh).
# A group defines three functions: `setup` (on the host, in the group's run folder: makes the
# images and prints the boot options, one a line), `guest` (in the guest, as the case) and
# `verify` (on the host again, on the images the guest left).

hibernest() { "$LAB_BUILD/bin/hibernest" "$@"; }

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A case's name and, at its end, how long it took (the host's summary lists these lines).
case_started=
begin_case() {
  [ -z "$case_started" ] || end_case
  case_name=$1
  case_started=$(cut -d' ' -f1 /proc/uptime)
  echo "== $case_name"
}
end_case() {
  awk -v name="$case_name" -v started="$case_started" \
    '{ printf "-- %s: %.1f s\n", name, $1 - started }' /proc/uptime
  case_started=
}

# An empty image of SIZE with the partitions of an sfdisk script.
make_image() {  # FILE SIZE SFDISK-SCRIPT
  rm -f "$1"
  truncate -s "$2" "$1"
  printf '%b' "$3" | sfdisk -q "$1" > /dev/null
}

# A disk's partition table as sfdisk writes it, without the device's name, so that the
# same table reads the same on the host's image and on the guest's device.
table_of() {
  sfdisk -d "$1" | grep -v '^device:' | sed 's/^[^ :]* : /: /'
}

# The kernel's partitions of a disk (node, start, size in sectors) equal the table on it:
# every entry has its node with the same start and size, and no other node is left over.
kernel_matches_table() {  # DISK (e.g. nvme0n1)
  local disk=$1 from_table from_kernel
  from_table=$(sfdisk -J "/dev/$disk" | jq -r '.partitiontable.partitions[]? | "\(.node) \(.start) \(.size)"')
  from_kernel=$(for part in /sys/block/"$disk"/"$disk"*; do
    [ -e "$part/partition" ] || continue
    local name
    name=$(basename "$part")
    [ -b "/dev/$name" ] || echo "no node /dev/$name"
    echo "/dev/$name $(cat "$part/start") $(cat "$part/size")"
  done)
  if [ "$(sort <<< "$from_table")" != "$(sort <<< "$from_kernel")" ]; then
    echo "the table of $disk:" >&2
    echo "$from_table" >&2
    echo "the kernel's partitions of $disk:" >&2
    echo "$from_kernel" >&2
    fail "the kernel's partitions of $disk differ from its table"
  fi
}

# The number of hibernation partitions (MBR 0x84, GPT's Rapid Start type) on a disk or image.
hibernation_entries() {
  sfdisk -J "$1" | jq '[.partitiontable.partitions[]? | select(.type == "84" or
    (.type | ascii_upcase) == "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593")] | length'
}
