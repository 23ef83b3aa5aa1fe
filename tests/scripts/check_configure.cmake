# scripts/configure over a tree of its own (a copy of the script beside a
# project that only records its cache): an existing build tree gets every
# change of its preset's values and of the arguments, a value taken out of
# the preset leaves the cache, and nothing runs when nothing changed.
#   cmake -DSOURCE_DIR=<top of the tree> -DWORK=<scratch directory> -P check_configure.cmake
cmake_minimum_required(VERSION 3.21)
if(NOT SOURCE_DIR OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DWORK=... -P check_configure.cmake")
endif()
set(tree ${WORK}/tree)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${tree}/scripts)
file(COPY ${SOURCE_DIR}/scripts/configure DESTINATION ${tree}/scripts)
# Each configure run appends one line with the values it saw.
file(WRITE ${tree}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.21)
project(configure_check LANGUAGES NONE)
file(APPEND ${CMAKE_BINARY_DIR}/runs.txt "FLAG=${FLAG} OTHER=${OTHER} EXTRA=${EXTRA}\n")
]=])

# presets(cache variables as JSON members)
function(presets members)
  file(WRITE ${tree}/CMakePresets.json
    "{\"version\": 3, \"configurePresets\": [{\"name\": \"p\", \"generator\": \"Ninja\",
      \"binaryDir\": \"\${sourceDir}/unused\", \"cacheVariables\": {${members}}}]}\n")
endfunction()

# configure(expected runs.txt after it, arguments...)
function(configure expected)
  execute_process(COMMAND bash ${tree}/scripts/configure p ${build} ${ARGN}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/configure failed (${status}): ${err}")
  endif()
  file(READ ${build}/runs.txt runs)
  string(STRIP "${runs}" runs)
  string(REPLACE "\n" " | " runs "${runs}")
  if(NOT runs STREQUAL expected)
    message(FATAL_ERROR "configure runs:\n  ${runs}\nexpected:\n  ${expected}")
  endif()
endfunction()

set(one "FLAG=one OTHER=kept EXTRA=")
set(two "FLAG=two OTHER=kept EXTRA=")
set(gone "FLAG=two OTHER= EXTRA=")
set(extra "FLAG=two OTHER= EXTRA=1")
presets([["FLAG": "one", "OTHER": "kept"]])
configure("${one}")
configure("${one}")  # the same values: no run
presets([["FLAG": "two", "OTHER": "kept"]])
configure("${one} | ${two}")
presets([["FLAG": "two"]])
configure("${one} | ${two} | ${gone}")
configure("${one} | ${two} | ${gone} | ${extra}" -DEXTRA=1)
configure("${one} | ${two} | ${gone} | ${extra}" -DEXTRA=1)
file(REMOVE ${build}/build.ninja)
configure("${one} | ${two} | ${gone} | ${extra} | ${extra}" -DEXTRA=1)
if(EXISTS ${tree}/unused)
  message(FATAL_ERROR "the tree was configured in the preset's binaryDir, not in the one given")
endif()
