# Adapters of the disk port (platform/DiskDevices.h).
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBFDISK REQUIRED IMPORTED_TARGET fdisk)

  target_sources(hibernest_platform_linux PRIVATE
    linux/AlignedRead.cpp
    linux/FdiskContext.cpp
    linux/FdiskLabel.cpp
    linux/FdiskTable.cpp
    linux/GptCopies.cpp
    linux/KernelPartitions.cpp
    linux/LinuxDiskDevices.cpp
    linux/WrittenTable.cpp)
  target_link_libraries(hibernest_platform_linux PUBLIC hibernest_disk PkgConfig::LIBFDISK)
endif()

target_sources(hibernest_platform_fake PRIVATE fake/FakeDiskDevices.cpp)
target_link_libraries(hibernest_platform_fake PUBLIC hibernest_disk)
