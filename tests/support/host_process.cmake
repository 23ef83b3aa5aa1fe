# What the scripts that run the module's programs share, natively and under
# Wine (include() it after setting HOST and EMULATOR, as the scripts' -D
# options do).

# host_path(<out> <path>): the path as the host's system spells it.
function(host_path out path)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# run(<expected exit status> <out> args...): runs HOST with the arguments and
# sets <out> to its stdout and stderr together (line ends as on Linux) and
# <out>_stdout to its stdout alone; another status, or a run that does not end
# within 30 s, fails the script.
function(run expected out)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE code TIMEOUT 30)
  string(REPLACE "\r" "" output "${output}")
  string(REPLACE "\r" "" error "${error}")
  get_filename_component(name "${HOST}" NAME_WE)
  if(NOT code STREQUAL expected)
    message(FATAL_ERROR "${name} ${ARGN}: exit ${code}, expected ${expected}\n${output}${error}")
  endif()
  set(${out} "${output}${error}" PARENT_SCOPE)
  set(${out}_stdout "${output}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()
