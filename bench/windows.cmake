# The Win32 window under Wine: process start to the first whole frame of
# hibernest.exe, and of the same program over 8 made-up drives, beside a bare
# Win32 window started the same way. The made-up drives come from the tests'
# library, so this needs the tests built.
if(NOT TARGET windows_test_drives)
  return()
endif()
add_executable(bench_bare_win32_window WIN32 BareWin32Window.cpp)
target_include_directories(bench_bare_win32_window PRIVATE ${PROJECT_SOURCE_DIR})
add_executable(windows_window_bench WindowsWindowStartupBench.cpp)
target_link_libraries(windows_window_bench PRIVATE windows_test_drives)
target_compile_definitions(windows_window_bench PRIVATE
  HIBERNEST_PROGRAM="$<TARGET_FILE:hibernest>"
  HIBERNEST_TEST_DRIVES_PROGRAM="$<TARGET_FILE:hibernest_test_drives>"
  BARE_WINDOW_PROGRAM="$<TARGET_FILE:bench_bare_win32_window>")
add_dependencies(windows_window_bench hibernest hibernest_test_drives bench_bare_win32_window)
