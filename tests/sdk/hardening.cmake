# check_hardening(SYSTEM <linux|windows> OBJDUMP <objdump> [READELF <readelf>]
#                 BINARIES <file>...): fails unless every binary carries the
# hardening that the build gives it.
#   Linux (ELF): full RELRO (a GNU_RELRO segment and immediate binding), the
#     stack protector (__stack_chk_fail), _FORTIFY_SOURCE (a checked __*_chk
#     function), position-independent executables, and on x86 control-flow
#     protection: the entry that callers reach indirectly (main, or the
#     module's DllGetClassObject) begins with ENDBR. (Debian's C start-up
#     files carry no CET property, so the linker never marks a whole program;
#     the instructions are what -fcf-protection gives.)
#   Windows (PE): DYNAMIC_BASE and NX_COMPAT, and HIGH_ENTROPY_VA for 64 bits
#     (a 32-bit image has no such flag).
function(check_hardening)
  cmake_parse_arguments(ARG "" "SYSTEM;OBJDUMP;READELF" "BINARIES" ${ARGN})
  foreach(binary IN LISTS ARG_BINARIES)
    get_filename_component(name "${binary}" NAME)
    set(missing)
    if(ARG_SYSTEM STREQUAL "windows")
      execute_process(COMMAND ${ARG_OBJDUMP} -p "${binary}" OUTPUT_VARIABLE headers
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${ARG_OBJDUMP} -p ${binary} failed")
      endif()
      set(wanted DYNAMIC_BASE NX_COMPAT)
      if(headers MATCHES "Magic[ \t]+020b")  # PE32+
        list(APPEND wanted HIGH_ENTROPY_VA)
      endif()
      foreach(flag IN LISTS wanted)
        if(NOT headers MATCHES "\n[ \t]+${flag}\n")
          list(APPEND missing ${flag})
        endif()
      endforeach()
    else()
      execute_process(COMMAND ${ARG_READELF} -W --file-header --program-headers --dynamic
                              --dyn-syms "${binary}"
        OUTPUT_VARIABLE elf RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${ARG_READELF} ${binary} failed")
      endif()
      if(NOT elf MATCHES "GNU_RELRO")
        list(APPEND missing "RELRO")
      endif()
      if(NOT elf MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT elf MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
        list(APPEND missing "immediate binding")
      endif()
      if(NOT elf MATCHES "__stack_chk_fail")
        list(APPEND missing "stack protector")
      endif()
      if(NOT elf MATCHES "__[a-z0-9_]+_chk@")
        list(APPEND missing "_FORTIFY_SOURCE")
      endif()
      if(elf MATCHES "Type:[ \t]+EXEC")
        list(APPEND missing "PIE")
      endif()
      if(elf MATCHES "Machine:[ \t]+(Advanced Micro Devices X86-64|Intel 80386)")
        if(elf MATCHES "Type:[ \t]+DYN[^\n]*\n" AND name MATCHES "\\.so$")
          set(entry DllGetClassObject)
        else()
          set(entry main)
        endif()
        execute_process(COMMAND ${ARG_OBJDUMP} -d --disassemble=${entry} "${binary}"
          OUTPUT_VARIABLE code RESULT_VARIABLE failed)
        string(REGEX MATCH "<${entry}>:\n[^\n]*" first "${code}")
        if(failed OR NOT first MATCHES "endbr(64|32)")
          list(APPEND missing "control-flow protection (${entry} begins: ${first})")
        endif()
      endif()
    endif()
    if(missing)
      string(REPLACE ";" ", " missing "${missing}")
      message(FATAL_ERROR "${binary} lacks: ${missing}")
    endif()
  endforeach()
endfunction()
