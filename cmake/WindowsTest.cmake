# Tests of the Windows build: GoogleTest from Debian's source package, built
# with the cross compiler, and every test program run under Wine in the build's
# own Wine prefix (scripts/lib/wine-run makes it on first use).
set(HIBERNEST_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(HIBERNEST_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH
    "The Wine prefix the tests run in; made on first use")

# GoogleTest is not ours: it builds without our warning flags.
get_directory_property(hibernest_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${HIBERNEST_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${hibernest_compile_options}")

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${HIBERNEST_WINEPREFIX}
    ${PROJECT_SOURCE_DIR}/scripts/lib/wine-run)
