# scripts/wine-run's outcome when Wine crashes at a program's exit: a copy of
# the script runs over a stand-in for wine-exec that records a test outcome
# the way tests/support/exit_status_note.cpp does, or not, and then ends as
# told. Only a crash after a recorded outcome takes that outcome; a crash
# without one stays a crash, and every other status stays as it is.
#   cmake -DSCRIPT=<scripts/wine-run> -DWORK=<directory> -P check_wine_run.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin ${WORK}/prefix)
file(COPY ${SCRIPT} DESTINATION ${WORK}/bin)
file(WRITE ${WORK}/prefix/.velmora-booted "")
file(WRITE ${WORK}/wine-exec [=[#!/usr/bin/env bash
note=${VELMORA_EXIT_STATUS_FILE#Z:}
note=${note//\\//}
case $1 in
  passed-then-crash) echo 0 >"$note"; kill -s SEGV $$ ;;
  failed-then-crash) echo 1 >"$note"; kill -s SEGV $$ ;;
  crash) kill -s SEGV $$ ;;
  fail) exit 3 ;;
  pass) exit 0 ;;
esac
]=])
file(COPY ${WORK}/wine-exec DESTINATION ${WORK}/bin
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(ENV{VELMORA_WINEPREFIX} ${WORK}/prefix)
set(ENV{TMPDIR} ${WORK})
foreach(case "passed-then-crash;0" "failed-then-crash;1" "crash;Segmentation fault" "fail;3" "pass;0")
  list(GET case 0 name)
  list(GET case 1 expected)
  execute_process(COMMAND ${WORK}/bin/wine-run ${name} RESULT_VARIABLE result ERROR_VARIABLE said)
  if(NOT result STREQUAL expected)
    message(FATAL_ERROR "wine-run ${name}: ${result}, not ${expected} (${said})")
  endif()
  if(name MATCHES "then-crash" AND NOT said MATCHES "Wine crashed")
    message(FATAL_ERROR "wine-run ${name} kept the recorded status without saying so")
  endif()
endforeach()
file(GLOB left ${WORK}/velmora-exit-status.*)
if(left)
  message(FATAL_ERROR "wine-run left its note behind: ${left}")
endif()
