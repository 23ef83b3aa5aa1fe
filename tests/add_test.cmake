# How the suites become CTest tests: each GoogleTest executable is one
# velmora_add_test call in its folder's CMakeLists.txt.
include(GoogleTest)

# velmora_add_test(name [THREADS] SOURCES... [LIBS ...] [PROPERTIES ...]): one
# GoogleTest executable whose tests CTest discovers at test time (works under
# the Wine emulator too). THREADS labels its tests "threads": they start
# threads, and the ThreadSanitizer configuration runs them (ctest -L threads).
# PROPERTIES are further test properties (name value ...) of every test. LIBS
# name the library of every header that the sources include; the tests'
# own headers are named from the top of the tree ("tests/support/temp_dir.h").
function(velmora_add_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    # The tests' outcome for scripts/wine-run (see the file).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/exit_status_note.cpp)
  endif()
  velmora_include_root(${name} PRIVATE tests)
  target_link_libraries(${name} PRIVATE velmora_options ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300)
  if(ARG_THREADS)
    list(APPEND properties LABELS threads)
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
