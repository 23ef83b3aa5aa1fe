# Runs the example host against the module, on a file of this run's own
# content (a store that other runs share, under Wine, may list others).
#   cmake -DHOST=<minimal_host> -DMODULE=<velmora module> [-DEMULATOR=<wine-run>]
#         -DWORK=<fresh dir> -P run_minimal_host.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/system")
set(ENV{VELMORA_SYSTEM_DIR} "${WORK}/system")
string(RANDOM LENGTH 32 salt)
string(REPEAT "${salt}" 300 content)
file(WRITE "${WORK}/sample.bin" "${content}")

include(${CMAKE_CURRENT_LIST_DIR}/../support/host_process.cmake)

host_path(module "${MODULE}")
host_path(sample "${WORK}/sample.bin")

execute_process(COMMAND ${EMULATOR} "${HOST}" "${module}" "${sample}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
message(STATUS "${out}${err}")
if(NOT code EQUAL 0 OR NOT out MATCHES "minimal_host: all steps passed")
  message(FATAL_ERROR "minimal_host exited with ${code}")
endif()
