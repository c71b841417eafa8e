# Reading a disk through TDisk, through libfdisk alone, and with sfdisk --json.
add_executable(disk_bench ReadDiskInfoBench.cpp)
target_link_libraries(disk_bench PRIVATE hibernest_disk hibernest_platform_linux
                      benchmark::benchmark)
