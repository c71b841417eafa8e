# Adapters of the system ports: firmware tables, system version, power control.
# Their fakes (fake/FakeFirmwareTables.h, FakeMemoryModules.h, FakeSystemVersion.h,
# FakePowerControl.h) are headers only. The memory modules come on Linux from the
# firmware tables (system/SmbiosMemoryModules), on Windows from windows/WmiMemoryModules.
if(NOT WIN32)
  target_sources(hibernest_platform_linux PRIVATE
    linux/LinuxFirmwareTables.cpp
    linux/LinuxPowerControl.cpp
    linux/LinuxSystemVersion.cpp)

  # Adapters of the readiness port (platform/ReadinessFacts.h) and of the Rapid Start device's
  # wake-up settings (platform/RapidStartWakeup.h); their fakes are fake/FakeReadinessFacts.h
  # and fake/FakeRapidStartWakeup.h.
  target_sources(hibernest_platform_linux PRIVATE
    linux/LinuxRapidStartWakeup.cpp
    linux/LinuxReadinessFacts.cpp
    linux/SysfsAcpi.cpp
    linux/SysfsBlock.cpp)
  # The wake-up settings' bit mask and timer range are the core's (system/WakeupSettings).
  target_link_libraries(hibernest_platform_linux PUBLIC hibernest_system)
endif()
