# Google Benchmark for the Windows cross builds of bench/. Debian builds
# libbenchmark-dev for Linux only, so the same version's source (unpacked by
# scripts/debian-source; scripts/bench does that and names it here) is built
# with the cross toolchain, as /usr/src/googletest is for the tests. Defines
# benchmark::benchmark as find_package(benchmark) does natively.
set(VELMORA_BENCHMARK_SOURCE "" CACHE PATH "Google Benchmark's source tree, for cross builds")
if(NOT EXISTS "${VELMORA_BENCHMARK_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "VELMORA_BENCHMARK_SOURCE must name Google Benchmark's source "
                      "(scripts/bench win32 or win64 unpacks it)")
endif()
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
# The upstream sources leave the version to the packaging ("0.0.0" takes the
# one that the project states), and the feature checks cannot run a
# cross-built program: MinGW's C++ library has both of these.
set(GIT_VERSION "0.0.0")
set(HAVE_STD_REGEX 1)
set(HAVE_STEADY_CLOCK 1)
add_subdirectory(${VELMORA_BENCHMARK_SOURCE} ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL)
# Its headers as system headers, as they are natively: the project's warning
# options are not theirs to meet.
get_target_property(velmora_benchmark_includes benchmark INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(benchmark PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${velmora_benchmark_includes}")
