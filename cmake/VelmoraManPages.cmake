# The tools' manual pages (Linux), made from their --help and --version by
# help2man, with the sections that --help does not give from doc/<tool>.h2m;
# installed into share/man/man1.
#   velmora_man_page(<tool target> "<one-line description>")
function(velmora_man_page target description)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_program(VELMORA_HELP2MAN help2man REQUIRED)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  set(include ${PROJECT_SOURCE_DIR}/doc/${target}.h2m)
  # A sanitized tool reports nothing here: its --help leaks nothing, but a
  # leak check on every run of help2man is no use.
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${VELMORA_HELP2MAN} --no-info --section=1 --name=${description}
            --include=${include} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include}
    COMMENT "Making the manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-manual ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
