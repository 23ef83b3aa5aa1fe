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

# run_with(<program> <expected exit status> <out> args...): runs the
# program (through EMULATOR) with the arguments and sets <out> to its stdout
# and stderr together (line ends as on Linux) and <out>_stdout to its stdout
# alone; another status, or a run that does not end within 30 s, fails the
# script. run(<expected exit status> <out> args...) does it for HOST.
function(run_with program expected out)
  execute_process(COMMAND ${EMULATOR} ${program} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE code TIMEOUT 30)
  string(REPLACE "\r" "" output "${output}")
  string(REPLACE "\r" "" error "${error}")
  get_filename_component(name "${program}" NAME_WE)
  if(NOT code STREQUAL expected)
    message(FATAL_ERROR "${name} ${ARGN}: exit ${code}, expected ${expected}\n${output}${error}")
  endif()
  set(${out} "${output}${error}" PARENT_SCOPE)
  set(${out}_stdout "${output}" PARENT_SCOPE)
endfunction()
function(run expected out)
  run_with(${HOST} ${expected} result ${ARGN})
  set(${out} "${result}" PARENT_SCOPE)
  set(${out}_stdout "${result_stdout}" PARENT_SCOPE)
endfunction()

# json_get(<out> <json> <path>...): the value at a JSON path, e.g.
# json_get(v "${text}" files 0 path); a path that is not there fails the
# script.
function(json_get out json)
  string(JSON value ERROR_VARIABLE problem GET "${json}" ${ARGN})
  if(problem)
    message(FATAL_ERROR "no ${ARGN} in JSON (${problem}):\n${json}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# regex_quote(<out> <text>): a regular expression that matches exactly the
# text, whatever characters it holds (a path's backslashes, dots, brackets).
function(regex_quote out text)
  string(REGEX REPLACE "([][+.*?^$()|{}\\\\])" "\\\\\\1" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected /${pattern}/ in:\n${text}")
  endif()
endfunction()
