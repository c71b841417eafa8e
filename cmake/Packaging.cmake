# Desktop integration, manual pages and the Debian package (CPack).
#   cmake -S . -B build -DCMAKE_INSTALL_PREFIX=/usr && cmake --build build
#   cmake --install build                 # or: cpack --config build/CPackConfig.cmake
# The polkit action names the installed helper, so configure with the prefix
# the programs are installed under (/usr for the package).

set(HIBERNEST_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(HIBERNEST_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(HIBERNEST_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/hibernest)
set(HIBERNEST_MAINTAINER "Hibernest maintainers <maintainers@hibernest.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

# The polkit action that lets a window of the signed-in user start the
# privileged helper through pkexec. The window itself starts as the user.
set(HIBERNEST_HELPER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/hibernest-helper)
configure_file(${HIBERNEST_PACKAGING_DIR}/hibernest-helper.policy.in
               ${HIBERNEST_PACKAGING_OUT}/org.hibernest.hibernest.helper.policy @ONLY)

# Manual pages and the changelog (of a native package), compressed the way
# Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(HIBERNEST_MAN_PAGES)
foreach(page hibernest hibernest-diskpart nativecmd)
  configure_file(${HIBERNEST_PACKAGING_DIR}/man/${page}.1 ${HIBERNEST_PACKAGING_OUT}/${page}.1
                 @ONLY)
  list(APPEND HIBERNEST_MAN_PAGES ${HIBERNEST_PACKAGING_OUT}/${page}.1.gz)
endforeach()
configure_file(${HIBERNEST_PACKAGING_DIR}/changelog.in
               ${HIBERNEST_PACKAGING_OUT}/changelog @ONLY)
set(HIBERNEST_COMPRESSED ${HIBERNEST_MAN_PAGES} ${HIBERNEST_PACKAGING_OUT}/changelog.gz)
foreach(compressed ${HIBERNEST_COMPRESSED})
  string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${plain}
    DEPENDS ${plain}
    VERBATIM)
endforeach()
add_custom_target(hibernest_packaging_files ALL DEPENDS ${HIBERNEST_COMPRESSED})

install(FILES ${HIBERNEST_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${HIBERNEST_PACKAGING_DIR}/hibernest.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${HIBERNEST_PACKAGING_OUT}/org.hibernest.hibernest.helper.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
# The icon is the disk picture the artwork program draws for the window.
install(FILES ${PROJECT_BINARY_DIR}/view/artwork/disk.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME hibernest.png)
install(FILES ${HIBERNEST_PACKAGING_DIR}/copyright ${HIBERNEST_PACKAGING_OUT}/changelog.gz
        DESTINATION ${HIBERNEST_DOC_DIR})

# The AppStream description that software centres show (appstreamcli validate checks it).
configure_file(${HIBERNEST_PACKAGING_DIR}/org.hibernest.hibernest.metainfo.xml
               ${HIBERNEST_PACKAGING_OUT}/org.hibernest.hibernest.metainfo.xml @ONLY)
install(FILES ${HIBERNEST_PACKAGING_OUT}/org.hibernest.hibernest.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hibernest)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${HIBERNEST_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create or delete the Intel Rapid Start hibernation partition")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Hibernest finds, creates and deletes the hibernation partition that Intel\n\
Rapid Start keeps the contents of memory in. It sizes the partition from the\n\
installed memory and makes room by shrinking NTFS and ext4 partitions when a\n\
disk has no free space. Changes run as scripts of hibernest-diskpart, its own\n\
partitioning interpreter.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # hibernest_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://hibernest.invalid/")
# The libraries the programs link, the tools hibernest-diskpart runs (e2fsck,
# resize2fs, ntfsresize, losetup), Qt's window-system plugins for X11 and
# Wayland, and pkexec, which starts the privileged helper.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1, libfdisk1 (>= 2.38), libblkid1 (>= 2.38), \
libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), qt6-qpa-plugins, \
qt6-wayland, e2fsprogs, ntfs-3g, mount, pkexec")
# Only for disks that hold these file systems: hibernest-diskpart says which
# tool is missing when it needs one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "btrfs-progs, xfsprogs")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
