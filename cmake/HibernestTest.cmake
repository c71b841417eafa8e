# hibernest_add_test(NAME name SOURCES ... LIBS ... [LOCK resource] [EMULATOR command...])
# One GoogleTest executable per subsystem folder; CTest sees every test case.
if(HIBERNEST_BUILD_TESTS)
  enable_testing()
  if(WIN32)
    include(cmake/WindowsTest.cmake)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

function(hibernest_add_test)
  if(NOT HIBERNEST_BUILD_TESTS)
    return()
  endif()
  # LOCK: a resource the cases share with each other, so that they run one at a time.
  # EMULATOR: what runs the cases of a cross-compiled test, instead of the build's own.
  cmake_parse_arguments(T "" "NAME;LOCK" "SOURCES;LIBS;EMULATOR" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_EMULATOR)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_EMULATOR}")
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # NO_PRETTY_VALUES: a case is named by its name, not by a dump of its bytes.
  # Under Wine (the Windows build) listing the cases starts a Windows process: give it time.
  set(discovery_timeout 5)
  if(WIN32)
    set(discovery_timeout 120)
  endif()
  set(lock "")
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT ${discovery_timeout}
                       PROPERTIES ENVIRONMENT "HIBERNEST_BUILD_DIR=${CMAKE_BINARY_DIR}" ${lock})
endfunction()
