# The child process runner: processor time while a child waits, and output collection speed.
add_executable(exec_benchmark ExecBenchmark.cpp)
target_link_libraries(exec_benchmark PRIVATE hibernest_exec hibernest_platform_linux
                      benchmark::benchmark)
