# Adapters of the system ports: firmware tables, system version, power control.
# Their fakes (fake/FakeFirmwareTables.h, FakeSystemVersion.h, FakePowerControl.h) are headers only.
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
