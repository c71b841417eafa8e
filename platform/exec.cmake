# Adapters of the exec ports.
if(NOT WIN32)
  target_sources(hibernest_platform_linux PRIVATE
    linux/LinuxChildProcesses.cpp
    linux/LinuxScriptFiles.cpp)
  # The command processors' quoting (exec/CommandLine).
  target_link_libraries(hibernest_platform_linux PUBLIC hibernest_exec)
else()
  target_link_libraries(hibernest_platform_windows PUBLIC hibernest_exec)
endif()
# LoopDispatcher is the runner's own dispatch queue worked off by a plain loop.
target_link_libraries(hibernest_platform_fake PUBLIC hibernest_exec)

# nativecmd's one adapter, in a library of its own so the launcher links nothing else.
if(NOT WIN32)
  add_library(hibernest_launch_linux STATIC linux/LinuxLaunchEnvironment.cpp)
  target_include_directories(hibernest_launch_linux PUBLIC ${PROJECT_SOURCE_DIR})
endif()
