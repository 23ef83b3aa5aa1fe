# Runs the velmora-store program through its commands and checks statuses,
# output and files. Arguments: PROGRAM, EMULATOR (may be empty), WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_program expected_status)
  cmake_parse_arguments(ARG "" "INPUT;OUT" "ARGS" ${ARGN})
  set(input_args)
  if(ARG_INPUT)
    set(input_args INPUT_FILE "${ARG_INPUT}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARG_ARGS} ${input_args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "velmora-store ${ARG_ARGS}: status ${status}, expected ${expected_status}\n"
                        "stdout: ${out}\nstderr: ${err}")
  endif()
  if(ARG_OUT)
    set(${ARG_OUT} "${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

set(store "${WORK_DIR}/cid_store.dat")
set(id_a "00112233445566778899AABBCCDDEEFF00112233")
set(id_b "FFEEDDCCBBAA99887766554433221100FFEEDDCC")
file(WRITE "${WORK_DIR}/good.jsonl"
  "{\"file_size\":42,\"primary_id\":\"${id_a}\",\"secondary_id\":\"${id_b}\",\"status\":1,\"path\":\"C:\\\\data\\\\x.bin\"}\n")
file(WRITE "${WORK_DIR}/bad.jsonl"
  "{\"file_size\":42,\"primary_id\":\"${id_a}\",\"secondary_id\":\"${id_b}\",\"status\":1,\"path_hex\":\"00\"}\n"
  "{\"file_size\":42,\"primary_id\":\"123\",\"secondary_id\":\"${id_b}\",\"status\":1,\"path_hex\":\"00\"}\n")

run_program(0 ARGS --help OUT help)
if(NOT help MATCHES "dump \\[--json\\] \\[--verify\\] FILE")
  message(FATAL_ERROR "--help: ${help}")
endif()
run_program(2 OUT usage)
run_program(2 ARGS --version extra OUT extra)
if(NOT extra MATCHES "--version takes no arguments")
  message(FATAL_ERROR "--version extra: ${extra}")
endif()
run_program(0 ARGS --version OUT version)
if(NOT version MATCHES "^velmora-store [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\r?\n$")
  message(FATAL_ERROR "--version: ${version}")
endif()
run_program(1 ARGS dump "${WORK_DIR}/absent.dat" OUT absent)
if(NOT absent MATCHES "absent\\.dat: .+")
  message(FATAL_ERROR "dump of a missing file gives no reason: ${absent}")
endif()

run_program(0 ARGS import "${store}" INPUT "${WORK_DIR}/good.jsonl")
file(SIZE "${store}" size)
if(NOT size EQUAL 78)  # 8 + 4 + 53 + 13-byte path
  message(FATAL_ERROR "imported store has ${size} bytes, expected 78")
endif()
run_program(0 ARGS dump --json "${store}" OUT json)
foreach(expected "\"check_ok\": true" "\"version\": 256" "\"body_length\": 70"
                 "\"primary_id\": \"${id_a}\"" "\"secondary_id\": \"${id_b}\""
                 "\"path_hex\": \"433A5C646174615C782E62696E\"")
  string(FIND "${json}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "dump --json lacks ${expected}:\n${json}")
  endif()
endforeach()
# Standard output carries exact bytes: no CR LF on Windows either (read from
# a file, as execute_process drops the CR of a CR LF from what it captures).
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" dump --json "${store}"
  OUTPUT_FILE "${WORK_DIR}/dump.json" RESULT_VARIABLE status)
file(READ "${WORK_DIR}/dump.json" dumped HEX)
if(NOT status EQUAL 0 OR dumped MATCHES "^(..)*0d0a")
  message(FATAL_ERROR "dump --json (status ${status}) writes CR LF line ends: ${dumped}")
endif()
run_program(0 ARGS dump --verify "${store}" OUT text)
if(NOT text MATCHES "check: +passes" OR NOT text MATCHES "missing: a reload drops it")
  message(FATAL_ERROR "dump --verify:\n${text}")
endif()

# A damaged store (5 bytes: not even a header) is reported, with status 3.
file(WRITE "${WORK_DIR}/short.dat" "12345")
run_program(3 ARGS dump "${WORK_DIR}/short.dat" OUT damaged)
if(NOT damaged MATCHES "the file has 5 bytes, fewer than the 8 of a header")
  message(FATAL_ERROR "dump of a damaged store:\n${damaged}")
endif()

file(READ "${store}" before HEX)
run_program(1 ARGS import "${store}" INPUT "${WORK_DIR}/bad.jsonl" OUT bad)
if(NOT bad MATCHES "line 2")
  message(FATAL_ERROR "bad import does not name line 2: ${bad}")
endif()
file(READ "${store}" after HEX)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "bad import changed the store")
endif()
