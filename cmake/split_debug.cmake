# Run by CPack on the staged tree, before it packs it: each of the binaries
# keeps its code, and <binary>.debug beside it its debug information
# (objcopy --only-keep-debug), which the binary names in its debug link, so a
# debugger finds it there.
foreach(binary IN LISTS CPACK_VELMORA_BINARIES)
  set(file "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${binary}")
  get_filename_component(directory "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "split_debug: ${file} is not in the staged tree")
  endif()
  execute_process(COMMAND ${CPACK_VELMORA_OBJCOPY} --only-keep-debug "${name}" "${name}.debug"
                  COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${directory}")
  execute_process(COMMAND ${CPACK_VELMORA_OBJCOPY} --strip-debug "--add-gnu-debuglink=${name}.debug"
                          "${name}"
                  COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${directory}")
endforeach()
