# Google Benchmark for the MinGW cross builds, as benchmark::benchmark.
# Debian's libbenchmark-dev serves native builds only; scripts/benchmark-sources
# unpacks its source package, which is compiled here with the cross toolchain:
#   -DVELMORA_BENCHMARK_SOURCE_DIR=<the unpacked sources>
set(VELMORA_BENCHMARK_SOURCE_DIR "" CACHE PATH "Google Benchmark's sources for cross builds")
if(NOT EXISTS "${VELMORA_BENCHMARK_SOURCE_DIR}/include/benchmark/benchmark.h")
  message(FATAL_ERROR "Set VELMORA_BENCHMARK_SOURCE_DIR to Google Benchmark's sources "
                      "(scripts/benchmark-sources DIR unpacks Debian's)")
endif()

# The library alone: no tests of its own, no install rules, and its own
# warnings stay warnings. A static library, as everything of a MinGW build is.
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
# Debian's sources leave the version to the packaging ("0.0.0" takes the one
# that the project states), and the feature checks cannot run a cross-built
# program: MinGW's C++ library has both of these.
set(GIT_VERSION "0.0.0")
set(HAVE_STD_REGEX 1)
set(HAVE_STEADY_CLOCK 1)
add_subdirectory(${VELMORA_BENCHMARK_SOURCE_DIR} ${CMAKE_BINARY_DIR}/google-benchmark
                 EXCLUDE_FROM_ALL)
# Its header is compiled into our programs under our warnings: include it as a
# system header, as the native package's is.
get_target_property(benchmark_includes benchmark INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(benchmark PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${benchmark_includes}")
