# Checks one release archive of scripts/package: it holds exactly the files it
# should, in one folder named after its version; every binary has its debug
# information in a separate file that it links to; a Windows archive's module
# has its side-by-side assembly manifest of that version and bitness beside
# it; both tools give that version; and, when RUN is set, its velmora-host
# loads the module beside it (under Wine for a Windows archive).
#   cmake -DARCHIVE=<file> -DSYSTEM=linux|windows -DOBJDUMP=<objdump for its binaries>
#         [-DEMULATOR=<wine-run>] [-DRUN=ON] -DWORK=<fresh dir> -P check_package.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(archive_name "${ARCHIVE}" NAME)
string(REGEX MATCH "^velmora-([0-9.]+)-([a-z0-9_-]+)\\.(zip|tar\\.gz)$" matched "${archive_name}")
if(NOT matched)
  message(FATAL_ERROR "${archive_name} is not named velmora-<version>-<platform>.zip|.tar.gz")
endif()
set(version "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${archive_name}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()

if(SYSTEM STREQUAL "windows")
  set(binaries bin/velmora.dll bin/velmora-host.exe bin/velmora-store.exe)
  set(documents README.md CHANGELOG.md LICENSE examples/minimal_host.c)
  set(assembly bin/velmora.plugin.manifest)
  set(host bin/velmora-host.exe)
  set(store bin/velmora-store.exe)
else()
  set(binaries lib/velmora/velmora.so bin/velmora-host bin/velmora-store)
  set(documents share/doc/velmora/README.md share/doc/velmora/CHANGELOG.md
                share/doc/velmora/LICENSE share/doc/velmora/examples/minimal_host.c
                share/man/man1/velmora-host.1 share/man/man1/velmora-store.1)
  set(host bin/velmora-host)
  set(store bin/velmora-store)
  set(assembly)
endif()
set(expected ${binaries} ${documents} ${assembly} include/velmora/velmora_com.h
    include/velmora/velmora_host.h include/velmora/velmora_module.h
    include/velmora/velmora_version.h lib/cmake/velmora/velmora-config.cmake
    lib/cmake/velmora/velmora-config-version.cmake lib/cmake/velmora/velmora-targets.cmake
    lib/cmake/velmora/velmora-targets-relwithdebinfo.cmake lib/pkgconfig/velmora.pc)
foreach(binary IN LISTS binaries)
  list(APPEND expected "${binary}.debug")
endforeach()
list(SORT expected)

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
set(expected_paths)
foreach(file IN LISTS expected)
  list(APPEND expected_paths "${top}/${file}")
endforeach()
list(SORT found)
if(NOT found STREQUAL expected_paths)
  string(REPLACE ";" "\n  " found_text "${found}")
  string(REPLACE ";" "\n  " expected_text "${expected_paths}")
  message(FATAL_ERROR "${archive_name} holds\n  ${found_text}\nexpected\n  ${expected_text}")
endif()

# Section names of a binary, as objdump -h lists them.
function(sections_of file out)
  execute_process(COMMAND ${OBJDUMP} -h "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} -h ${file} failed")
  endif()
  string(REGEX MATCHALL "[ \t][0-9]+ [.][A-Za-z0-9_.]+" lines "${dump}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t][0-9]+ " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
foreach(binary IN LISTS binaries)
  sections_of("${WORK}/${top}/${binary}" shipped)
  sections_of("${WORK}/${top}/${binary}.debug" debug)
  if(".debug_info" IN_LIST shipped OR NOT ".gnu_debuglink" IN_LIST shipped)
    message(FATAL_ERROR "${binary} still carries its debug information or lacks its debug link: ${shipped}")
  endif()
  if(NOT ".debug_info" IN_LIST debug)
    message(FATAL_ERROR "${binary}.debug holds no debug information: ${debug}")
  endif()
endforeach()

if(SYSTEM STREQUAL "windows")
  file(READ "${WORK}/${top}/bin/velmora.plugin.manifest" manifest)
  execute_process(COMMAND ${OBJDUMP} -f "${WORK}/${top}/bin/velmora.dll" OUTPUT_VARIABLE header)
  if(header MATCHES "pei-x86-64")
    set(architecture amd64)
  else()
    set(architecture x86)
  endif()
  foreach(part "name=\"velmora.plugin\" version=\"${version}\""
               "processorArchitecture=\"${architecture}\"" "<file name=\"velmora.dll\">"
               "clsid=\"{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}\" threadingModel=\"Both\"")
    string(FIND "${manifest}" "${part}" at)
    if(at LESS 0)
      message(FATAL_ERROR "bin/velmora.plugin.manifest lacks ${part}:\n${manifest}")
    endif()
  endforeach()
endif()

# Every binary is hardened (tests/sdk/hardening.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
set(shipped_binaries)
foreach(binary IN LISTS binaries)
  list(APPEND shipped_binaries "${WORK}/${top}/${binary}")
endforeach()
check_hardening(SYSTEM ${SYSTEM} OBJDUMP ${OBJDUMP} READELF readelf BINARIES ${shipped_binaries})

# The README is the user's, and it states what the binaries need.
list(FILTER documents INCLUDE REGEX "README\\.md$")
file(READ "${WORK}/${top}/${documents}" readme)
foreach(part "## Install" "## Where the store lies" "## Sharing the store between users"
             "## The tools" "## Troubleshooting" "## Requirements")
  string(FIND "${readme}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the archive's README has no \"${part}\"")
  endif()
endforeach()
foreach(developer_only "scripts/" "build/" "ctest")
  string(FIND "${readme}" "${developer_only}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the archive's README is the developers' (it names ${developer_only})")
  endif()
endforeach()
# The CHANGELOG names no version of the past as unreleased: a heading either
# says "Unreleased" alone or gives a version.
file(GLOB_RECURSE changelog "${WORK}/${top}/*CHANGELOG.md")
file(STRINGS "${changelog}" headings REGEX "^## ")
foreach(heading IN LISTS headings)
  if(NOT heading MATCHES "^## (Unreleased|[0-9]+(\\.[0-9]+)+( - [0-9-]+)?)$")
    message(FATAL_ERROR "CHANGELOG.md: \"${heading}\" is neither a released version nor Unreleased")
  endif()
endforeach()

if(SYSTEM STREQUAL "linux")
  # The newest symbol versions that the binaries ask of the C and C++
  # libraries are the ones the README names.
  set(glibc "")
  set(glibcxx "")
  foreach(binary IN LISTS shipped_binaries)
    execute_process(COMMAND ${OBJDUMP} -T "${binary}" OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "GLIBC_[0-9.]+" found "${symbols}")
    list(APPEND glibc ${found})
    string(REGEX MATCHALL "GLIBCXX_[0-9.]+" found "${symbols}")
    list(APPEND glibcxx ${found})
  endforeach()
  list(TRANSFORM glibc REPLACE "GLIBC_" "")
  list(SORT glibc COMPARE NATURAL ORDER DESCENDING)
  list(GET glibc 0 newest_glibc)
  list(SORT glibcxx COMPARE NATURAL ORDER DESCENDING)
  list(GET glibcxx 0 newest_glibcxx)
  foreach(needs "C library ${newest_glibc} or later" "${newest_glibcxx}")
    string(FIND "${readme}" "${needs}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the binaries need ${needs}, which the README does not say")
    endif()
  endforeach()
endif()

if(NOT RUN)
  message(STATUS "${archive_name}: contents and debug files as expected (not run here)")
  return()
endif()

function(run_tool expected_output)
  execute_process(COMMAND ${EMULATOR} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT code EQUAL 0 OR NOT out MATCHES "${expected_output}")
    message(FATAL_ERROR "${ARGN}: exit ${code}\n${out}${err}")
  endif()
endfunction()
string(REPLACE "." "\\." version_pattern "${version}")
run_tool("^velmora-host ${version_pattern}\n" "${WORK}/${top}/${host}" --version)
run_tool("^velmora-store ${version_pattern}\n" "${WORK}/${top}/${store}" --version)
# The host finds the module where the archive keeps it and loads it.
file(MAKE_DIRECTORY "${WORK}/system")
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
run_tool("shareable file\\(s\\)" "${WORK}/${top}/${host}" shareable)
message(STATUS "${archive_name}: contents and debug files as expected; its module loads")
