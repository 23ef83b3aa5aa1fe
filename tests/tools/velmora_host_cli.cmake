# velmora-host as an operator meets it: one exit-status scheme, failures
# that say why, strict numbers, only regular files listed, `why`, the JSON
# forms, and a refused BeginUpdate that stops a command.
#   cmake -DHOST=<velmora-host> -DSTORE_TOOL=<velmora-store> -DREFUSING=<refusing module>
#         [-DEMULATOR=<wine-run>] -DVERSION=<project version> -DWORK=<fresh dir>
#         -P velmora_host_cli.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/system")
# The Linux module keeps its store here; under Wine the store lies in the
# prefix's system directory, shared with other tests: only this run's own
# paths are used, and only the native run damages its store.
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")

include(${CMAKE_CURRENT_LIST_DIR}/../support/host_process.cmake)

function(expect_no_match text pattern)
  if(text MATCHES "${pattern}")
    message(FATAL_ERROR "did not expect /${pattern}/ in:\n${text}")
  endif()
endfunction()

# Makes the store of the module a store in WORK/NAME that holds one record of
# SIZE for PATH, and checks that the module offers nothing from it.
function(store_of_one_unoffered_record name size path)
  file(MAKE_DIRECTORY "${WORK}/${name}")
  set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/${name}")
  string(HEX "${path}" path_hex)
  file(WRITE "${WORK}/${name}.jsonl"
    "{\"file_size\":${size},\"primary_id\":\"${primary}\","
    "\"secondary_id\":\"${primary}\",\"status\":0,\"path_hex\":\"${path_hex}\"}\n")
  execute_process(COMMAND ${STORE_TOOL} import "${WORK}/${name}/cid_store.dat"
    INPUT_FILE "${WORK}/${name}.jsonl" RESULT_VARIABLE code ERROR_VARIABLE error)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "import of the ${name} record: ${error}")
  endif()
  run(0 out shareable --json)
  json_get(count "${out_stdout}" count)
  if(NOT count EQUAL 0)
    message(FATAL_ERROR "the ${name} record's file is offered: ${out}")
  endif()
endfunction()

string(RANDOM LENGTH 14 salt)
# The folder's name begins with "x": under Wine its paths hold "\x", whose
# backslash the readable "path" of the JSON forms writes as \x5C. So a path
# is compared by its exact bytes (path_hex) and its readable form, and
# matched in text as quoted text.
set(files "${WORK}/x${salt}")
file(MAKE_DIRECTORY "${files}/folder")
file(WRITE "${files}/kept.txt" "${salt} kept\n")
file(WRITE "${files}/grows.txt" "${salt} grows\n")
file(WRITE "${files}/goes.txt" "${salt} goes\n")
host_path(kept "${files}/kept.txt")
host_path(grows "${files}/grows.txt")
host_path(goes "${files}/goes.txt")
host_path(folder "${files}/folder")
host_path(absent "${files}/absent.txt")
host_path(unlisted "${files}/unlisted.txt")
regex_quote(kept_pattern "${kept}")
string(HEX "${kept}" kept_hex)
string(TOUPPER "${kept_hex}" kept_hex)
string(REPLACE "\\x" "\\x5Cx" kept_readable "${kept}")

# One status scheme, and both help texts say so.
regex_quote(version_pattern "${VERSION}")
run(0 out --version)
expect_match("${out}" "^velmora-host ${version_pattern}\n$")
run(0 out --help)
expect_match("${out}" "2  the command line is wrong")
expect_match("${out}" "3  velmora-store dump only")
run(0 out why --help)
expect_match("${out}" "usage: velmora-host why \\[--json\\] PATH")
expect_match("${out}" "1  failure")
run(2 out --bogus)
run(2 out --version extra)
expect_match("${out}" "--version takes no arguments")
run(2 out)
run(2 out frobnicate)
run(2 out why)

# Numbers are read strictly.
foreach(status " 7" "7 " "+7" "-1" "7x" "0x7" "256")
  run(2 out add --status "${status}" "${kept}")
  expect_match("${out}" "--status needs a number from 0 to 255")
endforeach()

# Only regular files are listed; the reason comes with the refusal.
run(1 out add "${folder}")
expect_match("${out}" "cannot list .*folder: a directory, not a regular file")
run(1 out add "${absent}")
if(EMULATOR)
  expect_match("${out}" "cannot list .*absent\\.txt: error 2: ")
  # A device: reading the null device would give an empty "file".
  run(1 out add NUL)
  expect_match("${out}" "cannot list .*NUL: a character device, not a regular file")
else()
  expect_match("${out}" "cannot list .*absent\\.txt: No such file or directory")
  # A FIFO with no writer: reading it for the identifiers would never end.
  execute_process(COMMAND mkfifo "${files}/fifo" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "mkfifo failed")
  endif()
  run(1 out add "${files}/fifo")
  expect_match("${out}" "cannot list .*fifo: a FIFO, not a regular file")
  run(1 out add /dev/null)
  expect_match("${out}" "cannot list /dev/null: a character device, not a regular file")
endif()
expect_no_match("${out}" "saved")

# The JSON forms.
run(0 out add --status 1 "${kept}" "${grows}" "${goes}")
run(0 out query --json "${kept}")
json_get(path "${out_stdout}" path)
json_get(path_hex "${out_stdout}" path_hex)
json_get(status "${out_stdout}" status)
json_get(size "${out_stdout}" file_size)
json_get(primary "${out_stdout}" primary_id)
if(NOT path_hex STREQUAL kept_hex OR NOT path STREQUAL kept_readable OR NOT status EQUAL 1
   OR NOT size EQUAL 20)
  message(FATAL_ERROR "query --json: ${out}")
endif()
run(0 out query --json --primary-id ${primary})
json_get(path "${out_stdout}" path)
json_get(path_hex "${out_stdout}" path_hex)
if(NOT path_hex STREQUAL kept_hex OR NOT path STREQUAL kept_readable)
  message(FATAL_ERROR "query --json --primary-id: ${out}")
endif()
run(0 out shareable --json)
json_get(count "${out_stdout}" count)
string(JSON length LENGTH "${out_stdout}" files)
if(NOT count EQUAL length OR count LESS 3)
  message(FATAL_ERROR "shareable --json: ${out}")
endif()

# Every --json command prints exactly one JSON object on stdout, its errors
# included, with the status of the scheme.
function(expect_one_json_error text reason)
  string(REGEX MATCHALL "(^|\n){" tops "${text}")
  list(LENGTH tops count)
  json_get(got "${text}" reason)
  json_get(error "${text}" error)
  if(NOT count EQUAL 1 OR NOT got STREQUAL reason OR error STREQUAL "")
    message(FATAL_ERROR "expected one JSON error with reason ${reason}:\n${text}")
  endif()
endfunction()
run(1 out query --json "${unlisted}")
expect_one_json_error("${out_stdout}" not_found)
run(1 out query --json --secondary-id 00112233445566778899AABBCCDDEEFF00112233)
expect_one_json_error("${out_stdout}" not_found)
run(2 out query --json)
expect_one_json_error("${out_stdout}" usage)
run(2 out why --bogus --json "${kept}")
expect_one_json_error("${out_stdout}" usage)
run(2 out where --json extra)
expect_one_json_error("${out_stdout}" usage)
run(1 out --module "${files}/no-module" shareable --json)
expect_one_json_error("${out_stdout}" failed)
run(0 out where --json)
json_get(where_store "${out_stdout}" store)
json_get(where_location "${out_stdout}" location)
json_get(where_exists "${out_stdout}" exists)
json_get(where_serialised "${out_stdout}" serialised)
json_get(where_version "${out_stdout}" module_version)
if(NOT where_version STREQUAL VERSION)
  message(FATAL_ERROR "where --json gives the module's version as ${where_version}: ${out}")
endif()
if(NOT where_exists STREQUAL "ON" OR NOT where_location STREQUAL "system_directory")
  message(FATAL_ERROR "where --json: ${out}")
endif()
run(0 out where)
expect_match("${out}" "^store: ")
expect_match("${out}" "\nmodule: .* \\(version ${version_pattern}\\)\n")

# "saved" only when a save wrote the file: not after a remove of a path that
# is not listed, nor after an add that the module refused.
run(1 out remove "${unlisted}")
expect_match("${out}" "RemoveByPath failed with 0x80004005 E_FAIL")
expect_no_match("${out}" "saved")
if(NOT EMULATOR)
  # A path of 260 bytes or more, which the store cannot hold.
  set(deep "${files}")
  string(LENGTH "${deep}" length)
  while(length LESS 270)
    set(deep "${deep}/a-directory-whose-name-makes-the-path-long")
    string(LENGTH "${deep}" length)
  endwhile()
  file(WRITE "${deep}/long.txt" "${salt} long\n")
  run(1 out add "${deep}/long.txt")
  expect_match("${out}" "AddFile failed with 0x80070057 E_INVALIDARG")
  expect_no_match("${out}" "saved")
  run(1 out why "${deep}/long.txt")
  expect_match("${out}" "^not offered: .*long\\.txt has [0-9]+ bytes: a store holds only paths of fewer than 260 bytes")
  run(1 out why --json "${deep}/long.txt")
  json_get(reason "${out_stdout}" reason)
  if(NOT reason STREQUAL "unstorable")
    message(FATAL_ERROR "why --json of a long path: ${out}")
  endif()
  # A FIFO and a device: why says what they are.
  run(1 out why "${files}/fifo")
  expect_match("${out}" "^not offered: .*fifo is a FIFO, not a regular file: only regular files are listed")
  run(1 out why --json /dev/null)
  json_get(reason "${out_stdout}" reason)
  json_get(text "${out_stdout}" text)
  if(NOT reason STREQUAL "not_regular" OR NOT text MATCHES "a character device")
    message(FATAL_ERROR "why --json /dev/null: ${out}")
  endif()
endif()

# why: offered, and each reason for not being offered.
file(APPEND "${files}/grows.txt" "more\n")
file(REMOVE "${files}/goes.txt")
run(0 out why "${kept}")
expect_match("${out}" "^offered: ${kept_pattern} \\(20 bytes, primary ${primary}")
run(0 out why --json "${kept}")
json_get(offered "${out_stdout}" offered)
json_get(reason "${out_stdout}" reason)
if(NOT offered STREQUAL "ON" OR NOT reason STREQUAL "offered")
  message(FATAL_ERROR "why --json of an offered file: ${out}")
endif()
foreach(case "unlisted;not_listed;is not listed in"
             "grows;size_differs;with 21 bytes, but the file has 26 bytes"
             "goes;missing_on_disk;but no file is there")
  list(GET case 0 name)
  list(GET case 1 expected_reason)
  list(GET case 2 says)
  run(1 out why "${${name}}")
  expect_match("${out}" "^not offered: .*${says}")
  run(1 out why --json "${${name}}")
  json_get(reason "${out_stdout}" reason)
  json_get(offered "${out_stdout}" offered)
  if(NOT reason STREQUAL expected_reason OR NOT offered STREQUAL "OFF")
    message(FATAL_ERROR "why --json ${name}: ${out}")
  endif()
endforeach()

# A failed write of --out says why.
run(1 out open --primary-id ${primary} --out "${files}/no-such-dir/copy.bin")
expect_match("${out}" "cannot write .*copy\\.bin: .+")

# A BeginUpdate that fails stops the command: no call after it, no Save, no
# EndUpdate for the update that never opened.
host_path(refusing "${REFUSING}")
foreach(command "add;${kept}" "remove;${kept}" "rename;${kept};${unlisted}" "query;${kept}")
  run(1 out --module "${refusing}" ${command})
  expect_match("${out}" "BeginUpdate failed with 0x80004005 E_FAIL")
  expect_no_match("${out}" "called after a refused BeginUpdate")
  expect_no_match("${out}" "saved|added:|removed:|renamed:|record:")
endforeach()

# A damaged store, natively only (under Wine the store is shared): why and
# velmora-store dump describe it in the same words.
if(NOT EMULATOR)
  file(WRITE "${WORK}/system/cid_store.dat" "12345")
  run(1 out why --json "${kept}")
  json_get(reason "${out_stdout}" reason)
  json_get(damage "${out_stdout}" damage)
  json_get(text "${out_stdout}" text)
  set(words "the file has 5 bytes, fewer than the 8 of a header: it loads as empty")
  if(NOT reason STREQUAL "damaged_store" OR NOT damage STREQUAL "short_header"
     OR NOT text MATCHES "${words}")
    message(FATAL_ERROR "why of a damaged store: ${out}")
  endif()
  execute_process(COMMAND ${STORE_TOOL} dump "${WORK}/system/cid_store.dat"
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE code)
  if(NOT code EQUAL 3 OR NOT error MATCHES "is damaged: ${words}")
    message(FATAL_ERROR "dump of a damaged store: exit ${code}\n${output}${error}")
  endif()

  # A record whose size has all 64 bits set and whose file is not there: a
  # reload keeps it (the search's "nothing" is that size), but it is never
  # offered; why takes its path as listed, not against its own directory.
  set(never_path "C:\\data\\never.bin")  # relative on Linux
  store_of_one_unoffered_record(all-bits 18446744073709551615 "${never_path}")
  run(1 out why --json "${never_path}")
  json_get(reason "${out_stdout}" reason)
  json_get(text "${out_stdout}" text)
  if(NOT reason STREQUAL "missing_on_disk" OR NOT text MATCHES "a reload keeps the record")
    message(FATAL_ERROR "why of the all-bits record: ${out}")
  endif()

  # A record whose file cannot be looked at (a link that leads to itself, which
  # no user gets past): why says so, with the system's reason, and not that
  # the file is missing; nothing is offered.
  set(loop_path "${WORK}/loop")
  execute_process(COMMAND ln -s loop "${loop_path}" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot make the looping link")
  endif()
  store_of_one_unoffered_record(looping 5 "${loop_path}")
  run(1 out why --json "${loop_path}")
  json_get(reason "${out_stdout}" reason)
  json_get(text "${out_stdout}" text)
  if(NOT reason STREQUAL "unknown_on_disk"
     OR NOT text MATCHES "cannot be checked now \\(Too many levels of symbolic links\\)"
     OR NOT text MATCHES "a reload keeps the record")
    message(FATAL_ERROR "why of a record whose file cannot be looked at: ${out}")
  endif()
  set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
endif()
# A save that does not reach the disk (here a file-size limit, with the
# signal the kernel sends for it ignored) fails the command, although the
# module's Save answers S_OK; natively only, where the shell can set one.
if(NOT EMULATOR)
  file(MAKE_DIRECTORY "${WORK}/limited")
  set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/limited")
  set(many "")
  foreach(n RANGE 1 8)
    set(f "${files}/a-file-whose-long-name-makes-the-store-outgrow-the-limit-${n}.txt")
    file(WRITE "${f}" "${salt} ${n}\n")
    list(APPEND many "${f}")
  endforeach()
  execute_process(
    COMMAND sh -c "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"" ${HOST} add ${many}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE code TIMEOUT 30)
  if(NOT code STREQUAL "1")
    message(FATAL_ERROR "add past a file-size limit: exit ${code}, expected 1\n${output}${error}")
  endif()
  expect_match("${output}${error}" "the save did not reach the store file")
  expect_no_match("${output}" "saved")
  set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
endif()
# A store that holds two records with one primary id (an import with
# --allow-shared-keys writes one): a removal by that id takes one of them,
# and says so, not that the save failed. Natively only (under Wine the store
# is shared).
if(NOT EMULATOR)
  file(SIZE "${files}/kept.txt" kept_size)
  file(SIZE "${files}/grows.txt" grows_size)
  set(shared_id "0102030405060708090A0B0C0D0E0F1011121314")
  set(lines "{\"file_size\":${kept_size},\"primary_id\":\"${shared_id}\",\"secondary_id\":\"A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4\",\"status\":0,\"path\":\"${kept}\"}\n")
  string(APPEND lines "{\"file_size\":${grows_size},\"primary_id\":\"${shared_id}\",\"secondary_id\":\"C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4\",\"status\":0,\"path\":\"${grows}\"}\n")
  file(WRITE "${WORK}/shared.jsonl" "${lines}")
  execute_process(COMMAND ${STORE_TOOL} import --allow-empty --allow-shared-keys "${WORK}/system/cid_store.dat"
    INPUT_FILE "${WORK}/shared.jsonl" RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "import of two records with one primary id: exit ${code}\n${output}${error}")
  endif()
  run(0 out remove --primary-id "${shared_id}")
  expect_match("${out}" "2 records with ${shared_id} were listed; one is removed, 1 stay")
  expect_no_match("${out}" "did not reach|disk may be full")
endif()
message(STATUS "velmora-host explains passed")
