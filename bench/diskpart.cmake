# Creating one partition: hibernest-diskpart beside sfdisk --append and sgdisk -n.
add_executable(diskpart_bench DiskPartBench.cpp)
target_link_libraries(diskpart_bench PRIVATE benchmark::benchmark)
target_compile_definitions(diskpart_bench PRIVATE
  HIBERNEST_DISKPART="$<TARGET_FILE:hibernest-diskpart>")
add_dependencies(diskpart_bench hibernest-diskpart)
