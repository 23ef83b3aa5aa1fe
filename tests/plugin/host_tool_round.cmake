# Runs the real velmora-host against the real module: add, query by each key,
# shareable, open with --out, a changed file dropping out, remove, the help of
# every command, and the exit codes and messages of failures.
#   cmake -DHOST=<velmora-host> [-DEMULATOR=<wine-run>] -DWORK=<fresh dir> -P host_tool_round.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/system")
# The Linux module reads its system directory from here; under Wine the store
# lies in the throwaway prefix's system directory.
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")

include(${CMAKE_CURRENT_LIST_DIR}/../support/host_process.cmake)

# Paths and content of this run only: a store that other runs share (under
# Wine) may list files with the same paths or identifiers.
string(RANDOM LENGTH 14 salt)
set(files "${WORK}/${salt}")
file(MAKE_DIRECTORY "${files}")
file(WRITE "${files}/first.txt" "${salt}\n")
string(REPEAT "0123456789abcdef" 19999 long)
string(APPEND long "${salt}--")
file(WRITE "${files}/second.bin" "${long}")
host_path(first "${files}/first.txt")
host_path(second "${files}/second.bin")
host_path(copy "${files}/copy.bin")
string(REPLACE "\\" "\\\\" first_pattern "${first}")
string(REPLACE "\\" "\\\\" second_pattern "${second}")

run(0 out add --status 1 "${first}" "${second}")
expect_match("${out}" "added: ${first_pattern} \\(15 bytes, status 1, primary ([0-9A-F]+), secondary ([0-9A-F]+)\\)")
# The primary id is the SHA-1 of the content.
file(SHA1 "${files}/first.txt" first_sha1)
string(TOUPPER "${first_sha1}" first_sha1)
expect_match("${out}" "primary ${first_sha1}")
string(REGEX MATCH "added: ${second_pattern} \\(320000 bytes, status 1, primary ([0-9A-F]+), secondary ([0-9A-F]+)\\)" found "${out}")
if(NOT found)
  message(FATAL_ERROR "second file not added:\n${out}")
endif()
set(second_primary "${CMAKE_MATCH_1}")
set(second_secondary "${CMAKE_MATCH_2}")
expect_match("${out}" "saved")

run(0 out query "${second}")
expect_match("${out}" "record: ${second_pattern} \\(320000 bytes, status 1, primary ${second_primary}, secondary ${second_secondary}\\)")
run(0 out query --primary-id ${second_primary})
expect_match("${out}" "record: ${second_pattern} \\(320000 bytes")
run(0 out query --secondary-id ${second_secondary})
expect_match("${out}" "record: ${second_pattern} \\(320000 bytes")

run(0 out shareable)
expect_match("${out}" "shareable: ${first_pattern} \\(15 bytes")
expect_match("${out}" "shareable: ${second_pattern} \\(320000 bytes, primary ${second_primary}, secondary ${second_secondary}, status flags 0 1\\)")

run(0 out open --secondary-id ${second_secondary} --out "${copy}")
file(SHA1 "${files}/second.bin" second_sha1)
string(TOUPPER "${second_sha1}" second_sha1)
expect_match("${out}" "opened: ${second_secondary} \\(320000 bytes, SHA-1 ${second_sha1}\\)")
file(SHA1 "${files}/copy.bin" copy_sha1)
string(TOUPPER "${copy_sha1}" copy_sha1)
if(NOT copy_sha1 STREQUAL second_sha1)
  message(FATAL_ERROR "the copy differs from the file")
endif()

# A file that changed size is no longer offered.
file(APPEND "${files}/first.txt" "grown\n")
run(0 out shareable)
if(out MATCHES "shareable: ${first_pattern}")
  message(FATAL_ERROR "a changed file is still offered:\n${out}")
endif()
expect_match("${out}" "shareable: ${second_pattern}")

run(0 out remove "${second}")
expect_match("${out}" "removed: ${second_pattern}")
run(1 out query "${second}")
expect_match("${out}" "QueryByPath failed with 0x80004005 E_FAIL")
run(1 out open --primary-id ${second_primary})
expect_match("${out}" "OpenByPrimaryId failed with 0x80004005 E_FAIL")

run(0 out where)
if(NOT EMULATOR)
  expect_match("${out}" "store: ${WORK}/system/cid_store.dat \\(system directory\\)")
else()
  # Wine runs every process in session 1; the module holds the mutex's global
  # name there, which a service in session 0 and other users' sessions share.
  expect_match("${out}" "mutex: the named mutex serialises every process's editors\n")
  expect_match("${out}" "session: 1, a user's own; services run in session 0")
endif()

foreach(command add remove rename query shareable open where)
  run(0 out ${command} --help)
  expect_match("${out}" "usage: velmora-host ${command}")
endforeach()
run(0 out --help)
run(2 out query)
run(2 out open --primary-id 1234)
run(2 out frobnicate)
run(1 out --module "${WORK}/no-such-module" where)
expect_match("${out}" "cannot load the module")
message(STATUS "velmora-host round passed")
