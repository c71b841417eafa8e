# Adapters of the window's ports: the kind of a drive's medium (platform/DriveKinds.h).
# The question port (platform/Prompt.h) is answered by the view (view/QtPrompt) and,
# in tests, by fake/FakePrompt.h.
if(NOT WIN32)
  target_sources(hibernest_platform_linux PRIVATE linux/LinuxDriveKinds.cpp)
endif()
