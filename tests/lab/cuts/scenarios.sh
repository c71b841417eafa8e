# shellcheck shell=bash disable=SC2034  # the fields are read by the files that source this one
# The changes that tests/lab/power-cuts interrupts, shared by the host and the guest. Each
# scenario is one disk: its table (made on the host), the partition that holds the payload, its
# file system, the payload in MiB (random files written, then every other one removed, so that
# what stays is spread over the whole file system and a shrink has to move it), and the change.

# name|label|table (sfdisk, sizes in MiB)|data partition|file system|payload MiB written|change
scenarios=(
  "gpt-free|GPT: create in free space|label: gpt\nsize=64MiB, type=L\n|1|ext4|16|create"
  "mbr-ext4|MBR: create by shrinking an unmounted ext4|label: dos\ntype=83\n|1|ext4|96|create"
  "gpt-ntfs|GPT: create by shrinking an unmounted NTFS|label: gpt\ntype=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n|1|ntfs|96|create"
  "gpt-delete|GPT: delete, the space back to an unmounted ext4|label: gpt\nsize=16MiB, type=L\nsize=64MiB, type=L\ntype=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\n|2|ext4|32|delete"
  "gpt-delete-mounted|GPT: delete, the space back to a mounted ext4|label: gpt\nsize=16MiB, type=L\nsize=64MiB, type=L\ntype=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\n|2|ext4|32|delete"
)
# Every disk is this big; a create asks for this many MiB.
disk_mib=130
create_mib=32

# The fields of one scenario by name: sets label, table, data_partition, fs, payload_mib, change.
scenario() {  # NAME
  local entry
  for entry in "${scenarios[@]}"; do
    [ "${entry%%|*}" = "$1" ] || continue
    IFS='|' read -r _ label table data_partition fs payload_mib change <<< "$entry"
    return 0
  done
  echo "no scenario $1" >&2
  return 1
}

scenario_names() {
  local entry
  for entry in "${scenarios[@]}"; do echo "${entry%%|*}"; done
}
