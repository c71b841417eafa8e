# The remote adapters: the disk ports of a window that runs as the signed-in user,
# served by the privileged helper (helper/) over its standard input and output.
if(NOT WIN32)
  find_package(Threads REQUIRED)
  add_library(hibernest_platform_remote STATIC
    remote/HelperClient.cpp
    remote/HelperRecords.cpp
    remote/HelperWire.cpp
    remote/PrivilegedPorts.cpp
    remote/RemoteChangeRecord.cpp
    remote/RemoteChildProcesses.cpp
    remote/RemoteDiskDevices.cpp
    remote/RemoteFirmwareTables.cpp
    remote/RemoteRapidStartWakeup.cpp
    remote/RemoteScriptFiles.cpp)
  target_link_libraries(hibernest_platform_remote PUBLIC hibernest_platform_linux Threads::Threads)
  # Where the package installs the helper; a build tree's lies beside the program.
  target_compile_definitions(hibernest_platform_remote PRIVATE
    HIBERNEST_HELPER_PATH="${CMAKE_INSTALL_FULL_LIBEXECDIR}/hibernest-helper")
endif()
