# Installs the build into a fresh prefix, checks what the prefix holds, then
# configures and builds the consumer project against it through the CMake
# package and through pkg-config, and runs its hosts against the installed
# module (under Wine for a Windows build).
#   cmake -DBUILD_DIR=<build tree> -DCONSUMER=<consumer project> -DWORK=<fresh dir>
#         -DGENERATOR=<generator> -DSYSTEM=linux|windows [-DTOOLCHAIN=<file>]
#         [-DEMULATOR=<wine-run>] -P installed_package.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${ARGN}\n${out}${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# The install makes the system store directory where the module looks for
# it: here the test's own.
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
run_step("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
if(SYSTEM STREQUAL "linux" AND NOT IS_DIRECTORY "${WORK}/system")
  message(FATAL_ERROR "cmake --install made no store directory")
endif()

# What the prefix must hold.
if(SYSTEM STREQUAL "windows")
  set(module "bin/velmora.dll")
  set(expected bin/velmora.dll bin/velmora-host.exe bin/velmora-store.exe README.md
               CHANGELOG.md LICENSE examples/minimal_host.c)
else()
  set(module "lib/velmora/velmora.so")
  set(expected lib/velmora/velmora.so bin/velmora-host bin/velmora-store
               share/doc/velmora/README.md share/doc/velmora/CHANGELOG.md
               share/doc/velmora/LICENSE share/doc/velmora/examples/minimal_host.c
               share/man/man1/velmora-host.1 share/man/man1/velmora-store.1)
endif()
list(APPEND expected include/velmora/velmora_host.h include/velmora/velmora_module.h
     include/velmora/velmora_com.h include/velmora/velmora_version.h
     lib/cmake/velmora/velmora-config.cmake lib/cmake/velmora/velmora-config-version.cmake
     lib/cmake/velmora/velmora-targets.cmake lib/pkgconfig/velmora.pc)
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the installed prefix lacks ${file}")
  endif()
endforeach()

# The consumer, against the prefix only: a cross build does not look outside
# its find root, so it is pointed at the package directly.
set(configure_args -S "${CONSUMER}" -B "${WORK}/consumer" -G "${GENERATOR}")
if(TOOLCHAIN)
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
       "-Dvelmora_DIR=${prefix}/lib/cmake/velmora")
else()
  list(APPEND configure_args "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
run_step("configuring the consumer" ${CMAKE_COMMAND} ${configure_args})
run_step("building the consumer" ${CMAKE_COMMAND} --build "${WORK}/consumer")

# Both packages name the installed module.
file(STRINGS "${WORK}/consumer/module_paths.txt" paths)
file(READ "${WORK}/consumer/module_target_file.txt" target_file)
string(STRIP "${target_file}" target_file)
foreach(line IN LISTS paths)
  string(REGEX REPLACE "^[^=]*=" "" path "${line}")
  file(REAL_PATH "${path}" real)
  file(REAL_PATH "${prefix}/${module}" installed)
  if(NOT real STREQUAL installed)
    message(FATAL_ERROR "the package names ${path} (${line}), not ${prefix}/${module}")
  endif()
endforeach()
file(REAL_PATH "${target_file}" real)
if(NOT real STREQUAL installed)
  message(FATAL_ERROR "velmora::module is ${target_file}, not ${prefix}/${module}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../support/host_process.cmake)

# The hosts, on a file of this run's own content, with a store of their own
# natively (under Wine the prefix's system directory holds it).
file(MAKE_DIRECTORY "${WORK}/system")
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
string(RANDOM LENGTH 32 salt)
file(WRITE "${WORK}/sample.bin" "${salt}")
host_path(module_argument "${installed}")
host_path(sample "${WORK}/sample.bin")
set(suffix "")
if(SYSTEM STREQUAL "windows")
  set(suffix ".exe")
endif()
foreach(host c_host c_host_pc)
  run_step("${host}" ${EMULATOR} "${WORK}/consumer/${host}${suffix}" "${module_argument}"
           "${sample}")
  if(NOT step_output MATCHES "minimal_host: all steps passed")
    message(FATAL_ERROR "${host}:\n${step_output}")
  endif()
endforeach()
foreach(host cxx_host cxx_host_pc)
  run_step("${host}" ${EMULATOR} "${WORK}/consumer/${host}${suffix}" "${module_argument}")
  if(NOT step_output MATCHES "cxx_host: all steps passed")
    message(FATAL_ERROR "${host}:\n${step_output}")
  endif()
endforeach()
message(STATUS "the installed package builds hosts in C and C++ that run against its module")
