# The window: process start to first painted frame and peak memory of hibernest
# over 8 image disks, beside a bare Qt window started the same way.
add_executable(bench_bare_window BareWindow.cpp)
target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)
add_executable(window_bench WindowStartupBench.cpp)
target_link_libraries(window_bench PRIVATE benchmark::benchmark)
target_compile_definitions(window_bench PRIVATE
  HIBERNEST_PROGRAM="$<TARGET_FILE:hibernest>"
  BARE_WINDOW_PROGRAM="$<TARGET_FILE:bench_bare_window>")
add_dependencies(window_bench hibernest bench_bare_window)
