# The Windows adapters (windows/), and nativecmd's in a library of its own so
# the launcher links nothing else. Built by the cross build only (WIN32).
target_sources(hibernest_platform_windows PRIVATE
  windows/DiskRequestBuffers.cpp
  windows/SystemDeviceRequests.cpp
  windows/SystemFolder.cpp
  windows/WideText.cpp
  windows/WindowsChildProcesses.cpp
  windows/WindowsConsole.cpp
  windows/WindowsDiskDevices.cpp
  windows/WindowsDriveKinds.cpp
  windows/WindowsInstanceRegistry.cpp
  windows/WindowsPause.cpp
  windows/WindowsPowerControl.cpp
  windows/WindowsProcessEnvironment.cpp
  windows/WindowsScriptFiles.cpp
  windows/WindowsSystemVersion.cpp)
target_include_directories(hibernest_platform_windows PUBLIC ${PROJECT_SOURCE_DIR})
# The disk adapter: the disk port's records, the device installation functions, new GUIDs.
target_link_libraries(hibernest_platform_windows PUBLIC hibernest_disk setupapi ole32)

add_library(hibernest_launch_windows STATIC
  windows/SystemFolder.cpp
  windows/WideText.cpp
  windows/WindowsLaunchEnvironment.cpp)
target_include_directories(hibernest_launch_windows PUBLIC ${PROJECT_SOURCE_DIR})

# The programs' version resource, from the project's version.
set(HIBERNEST_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
               ${PROJECT_BINARY_DIR}/packaging/windows/version.rc @ONLY)

add_subdirectory(windows/tests)
