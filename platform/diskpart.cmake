# Adapters of hibernest-diskpart's ports (PartitionTables.h, FileSystems.h,
# CommandConsole.h): tables through FdiskTable, file systems through libblkid
# and the e2fsprogs, ntfs-3g, btrfs-progs and xfsprogs tools.
if(NOT WIN32)
  pkg_check_modules(LIBBLKID REQUIRED IMPORTED_TARGET blkid)
  find_package(Threads REQUIRED)  # a backup is flushed while the edit is checked

  add_library(hibernest_diskpart_linux STATIC
    linux/BackupFolder.cpp
    linux/BlockNodes.cpp
    linux/LinuxFileSystems.cpp
    linux/LinuxFileSystemsMarkers.cpp
    linux/ResizeMarkers.cpp
    linux/PartitionUse.cpp
    linux/PrivateMount.cpp
    linux/ToolProgress.cpp
    linux/Superblocks.cpp
    linux/LinuxPartitionTables.cpp
    linux/StandardConsole.cpp)
  target_link_libraries(hibernest_diskpart_linux PUBLIC hibernest_platform_linux PkgConfig::LIBBLKID
                        Threads::Threads)
  # e2fsck's settings for the mend of a cut resize2fs: one file, which the lab's checks of cut
  # disks read too, made into a header for LinuxFileSystems.
  set(e2fsck_after_a_cut ${CMAKE_CURRENT_SOURCE_DIR}/linux/e2fsck-after-a-cut.conf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${e2fsck_after_a_cut})
  file(READ ${e2fsck_after_a_cut} HIBERNEST_E2FSCK_AFTER_A_CUT)
  configure_file(linux/E2fsckAfterACut.h.in
                 ${CMAKE_BINARY_DIR}/generated/platform/linux/E2fsckAfterACut.h @ONLY)
  target_include_directories(hibernest_diskpart_linux PRIVATE ${CMAKE_BINARY_DIR}/generated)

  # Preloaded into ntfsresize so that its writes reach the disk in order
  # (OrderedWrites.cpp). Built beside hibernest-diskpart, which looks for it
  # there first and then where it is installed.
  add_library(hibernest-ordered-writes MODULE linux/OrderedWrites.cpp)
  target_link_libraries(hibernest-ordered-writes PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(hibernest-ordered-writes PROPERTIES PREFIX ""
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # A sanitizer's runtime must be the first library a program loads: the module,
  # loaded into ntfsresize, carries none, whatever flags the build has.
  target_compile_options(hibernest-ordered-writes PRIVATE -fno-sanitize=all)
  target_link_options(hibernest-ordered-writes PRIVATE -fno-sanitize=all)
  install(TARGETS hibernest-ordered-writes LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/hibernest)
endif()

add_library(hibernest_diskpart_fake STATIC
  fake/FakeFileSystems.cpp
  fake/FakePartitionTables.cpp)
target_include_directories(hibernest_diskpart_fake PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(hibernest_diskpart_fake PUBLIC hibernest_disk)
