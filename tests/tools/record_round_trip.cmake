# A record's JSON makes the whole round: velmora-host add lists files,
# velmora-store dump --json prints the store, its records go back in through
# velmora-store import, and velmora-host query --json, through the module,
# gives every key of every record back as dump printed it.
#   cmake -DHOST=<velmora-host> -DSTORE_TOOL=<velmora-store> [-DEMULATOR=<wine-run>]
#         -DWORK=<fresh dir> -P record_round_trip.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/first" "${WORK}/second")
# The Linux module keeps its store where this says; under Wine the store is
# the prefix's, which the import writes back with every record it held.
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/first")
include(${CMAKE_CURRENT_LIST_DIR}/../support/host_process.cmake)

# The names begin with "x": under Wine their paths hold "\x", whose backslash
# the readable "path" of the JSON writes as \x5C, so a record is found by its
# path's exact bytes.
string(RANDOM LENGTH 13 salt)
set(salt "x${salt}")
file(WRITE "${WORK}/${salt}-one.txt" "${salt} one\n")
file(WRITE "${WORK}/${salt}-two.txt" "${salt} the second file\n")
host_path(one "${WORK}/${salt}-one.txt")
host_path(two "${WORK}/${salt}-two.txt")
foreach(name one two)
  string(HEX "${${name}}" hex)
  string(TOUPPER "${hex}" ${name}_hex)
endforeach()
run(0 out add --status 7 "${one}")
run(0 out add "${two}")
run(0 out where --json)
json_get(store "${out_stdout}" store)

run_with(${STORE_TOOL} 0 dumped dump --json "${store}")
set(dumped "${dumped_stdout}")
string(JSON count LENGTH "${dumped}" records)
if(count LESS 2)
  message(FATAL_ERROR "dump --json holds ${count} records:\n${dumped}")
endif()
set(lines "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  json_get(record "${dumped}" records ${i})
  string(REPLACE "\n" "" record "${record}")  # JSON strings escape their own
  string(APPEND lines "${record}\n")
endforeach()
file(WRITE "${WORK}/records.jsonl" "${lines}")
if(EMULATOR)
  set(imported "${store}")
else()
  set(imported "${WORK}/second/cid_store.dat")
  set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/second")
endif()
execute_process(COMMAND ${EMULATOR} ${STORE_TOOL} import "${imported}"
  INPUT_FILE "${WORK}/records.jsonl" RESULT_VARIABLE code ERROR_VARIABLE error)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "import of what dump printed: exit ${code}\n${error}")
endif()

# Every key of this run's records, through the module, as dump printed it.
set(checked 0)
foreach(i RANGE ${last})
  json_get(path_hex "${dumped}" records ${i} path_hex)
  if(path_hex STREQUAL one_hex)
    set(path "${one}")
  elseif(path_hex STREQUAL two_hex)
    set(path "${two}")
  else()
    continue()
  endif()
  json_get(primary "${dumped}" records ${i} primary_id)
  run(0 by_id query --json --primary-id ${primary})
  run(0 by_path query --json "${path}")
  foreach(key file_size primary_id secondary_id status path_hex path)
    json_get(expected "${dumped}" records ${i} ${key})
    json_get(got "${by_id_stdout}" ${key})
    json_get(got_by_path "${by_path_stdout}" ${key})
    if(NOT got STREQUAL expected OR NOT got_by_path STREQUAL expected)
      message(FATAL_ERROR "${key} of ${path}: dump gave ${expected}, query gives ${got} by id "
                          "and ${got_by_path} by path")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()
if(NOT checked EQUAL 2)
  message(FATAL_ERROR "checked ${checked} of this run's 2 records:\n${dumped}")
endif()
message(STATUS "a record's JSON makes the round")
