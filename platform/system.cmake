# Adapters of the system ports: firmware tables, system version, power control.
# Their fakes (fake/FakeFirmwareTables.h, FakeMemoryModules.h, FakeSystemVersion.h,
# FakePowerControl.h) are headers only. The memory modules come on Linux from the
# firmware tables (system/SmbiosMemoryModules), on Windows from windows/WmiMemoryModules.
if(NOT WIN32)
  target_sources(hibernest_platform_linux PRIVATE
    linux/LinuxFirmwareTables.cpp
    linux/LinuxPowerControl.cpp
    linux/LinuxSystemVersion.cpp)

  # Adapter of the readiness port (platform/ReadinessFacts.h); its fake is fake/FakeReadinessFacts.h.
  target_sources(hibernest_platform_linux PRIVATE
    linux/LinuxReadinessFacts.cpp
    linux/SysfsBlock.cpp)
endif()
