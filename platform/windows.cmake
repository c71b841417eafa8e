# The Windows adapters (windows/), and nativecmd's in a library of its own so
# the launcher links nothing else. Built by the cross build only (WIN32).
target_sources(hibernest_platform_windows PRIVATE
  windows/DiskRequestBuffers.cpp
  windows/FileOwner.cpp
  windows/SystemAcpiDevices.cpp
  windows/SystemDeviceRequests.cpp
  windows/SystemFolder.cpp
  windows/WideText.cpp
  windows/WindowsChangeRecord.cpp
  windows/WindowsChildProcesses.cpp
  windows/WindowsConsole.cpp
  windows/WindowsDiskDevices.cpp
  windows/WindowsDriveKinds.cpp
  windows/WindowsInstanceRegistry.cpp
  windows/WindowsPause.cpp
  windows/WindowsPowerControl.cpp
  windows/WindowsProcessEnvironment.cpp
  windows/WindowsReadinessFacts.cpp
  windows/WindowsScriptFiles.cpp
  windows/WindowsSystemVersion.cpp
  windows/WmiMemoryModules.cpp)
target_include_directories(hibernest_platform_windows PUBLIC ${PROJECT_SOURCE_DIR})
# COM and the management service's interfaces for the memory modules; the disk
# adapter's records, the device installation functions and new GUIDs; the
# configuration manager for a firmware device's node status; the shell's
# common application data folder, where the note of a change in progress lives.
target_link_libraries(hibernest_platform_windows PUBLIC hibernest_disk ole32 oleaut32 wbemuuid
                      setupapi cfgmgr32 shell32)

add_library(hibernest_launch_windows STATIC
  windows/SystemFolder.cpp
  windows/WideText.cpp
  windows/WindowsLaunchEnvironment.cpp)
target_include_directories(hibernest_launch_windows PUBLIC ${PROJECT_SOURCE_DIR})

# The programs' version resource, manifests and the installer's version, all
# from the project's version.
set(HIBERNEST_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(HIBERNEST_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
foreach(file version.rc hibernest.manifest nativecmd.manifest version.nsh)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/${file}.in
                 ${PROJECT_BINARY_DIR}/packaging/windows/${file} @ONLY)
endforeach()

add_subdirectory(windows/tests)
