# Compiles the SDK's header folder, copied alone, with one compiler in every
# language standard it has from C89 or C++98 up, warnings as errors, and for
# the native compilers links and runs the result.
#   cmake -DCOMPILER=<program> -DLANGUAGE=c|c++ -DSYSTEM=linux|windows
#         [-DTARGET=<clang target>] -DINCLUDE=<include dir> -DSOURCES=<dir>
#         -DEXAMPLE=<minimal_host.c> -DWORK=<fresh dir> -P check_header_alone.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/include")
# Only the installed folder: nothing else of the source tree is on the path.
file(COPY "${INCLUDE}/velmora" DESTINATION "${WORK}/include")

set(flags -Wall -Wextra -pedantic -Werror -Wshadow -Wconversion -Wsign-conversion
    "-I${WORK}/include")
if(TARGET)
  list(PREPEND flags "--target=${TARGET}")
endif()
if(LANGUAGE STREQUAL "c")
  set(standards c89 c99 c11 c17)
  set(program_sources defines_ids.c uses_ids.c)
else()
  set(standards c++98 c++11 c++17 c++20)
  set(program_sources defines_ids.cpp uses_ids.cpp)
  list(APPEND flags -Wold-style-cast)
endif()
# Files that only have to compile.
set(compile_only)
if(LANGUAGE STREQUAL "c")
  list(APPEND compile_only "${EXAMPLE}" "${SOURCES}/module_first.c")
  if(SYSTEM STREQUAL "linux")
    list(APPEND compile_only "${SOURCES}/beside_x11.c" "${SOURCES}/x11_beside.c"
         "${SOURCES}/foreign_names.c")
  endif()
endif()
# The native compilers link the program and run it; a cross compiler links it
# with the platform's uuid library; a clang aimed at Windows only compiles.
if(TARGET)
  set(link OFF)
else()
  set(link ON)
endif()
set(libraries)
if(SYSTEM STREQUAL "windows")
  set(libraries -luuid)
endif()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${ARGN}\n${out}${err}")
  endif()
endfunction()

foreach(standard IN LISTS standards)
  set(std_flags ${flags} "-std=${standard}")
  foreach(source IN LISTS compile_only)
    get_filename_component(name "${source}" NAME_WE)
    run_step("${standard} ${name}" ${COMPILER} ${std_flags} -c "${source}"
             -o "${WORK}/${name}-${standard}.o")
  endforeach()
  set(objects)
  foreach(source IN LISTS program_sources)
    get_filename_component(name "${source}" NAME_WE)
    set(object "${WORK}/${name}-${standard}.o")
    run_step("${standard} ${source}" ${COMPILER} ${std_flags} -c "${SOURCES}/${source}"
             -o "${object}")
    list(APPEND objects "${object}")
  endforeach()
  if(link)
    set(program "${WORK}/program-${standard}")
    if(SYSTEM STREQUAL "windows")
      string(APPEND program ".exe")
    endif()
    run_step("${standard} link" ${COMPILER} ${objects} -o "${program}" ${libraries})
    if(SYSTEM STREQUAL "linux")
      run_step("${standard} run" "${program}")
    endif()
  endif()
  message(STATUS "${COMPILER} -std=${standard}: the header compiles by itself")
endforeach()
