# Compiler settings shared by every target of the project (not by GoogleTest).

option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_TSAN "Build with ThreadSanitizer (not with VELMORA_SANITIZE)" OFF)
option(VELMORA_BENCH "Build the Google Benchmark programs in bench/" OFF)
option(VELMORA_FUZZ "Build the libFuzzer targets in fuzz/, every target for them (clang only)" OFF)
option(VELMORA_UNIT_TESTS "Build the GoogleTest suites (with BUILD_TESTING)" ON)
# The SDK's tests run hosts that are not built with the project's options,
# which a sanitized module refuses; they need a plain build.
if(VELMORA_SANITIZE)
  set(sdk_tests_default OFF)
else()
  set(sdk_tests_default ON)
endif()
option(VELMORA_SDK_TESTS "Test the SDK: the header alone, the example host, the installed package (with BUILD_TESTING)"
       ${sdk_tests_default})

# The distribution's standard hardening for what users take on Linux (as
# Debian's dpkg-buildflags gives it, with control-flow protection on x86): a
# strong stack protector, _FORTIFY_SOURCE, full RELRO with immediate binding.
# Optimised builds only (_FORTIFY_SOURCE needs the optimiser), and not with
# the sanitizers, which check the same and more. tests/sdk/check_hardening.cmake
# checks the binaries.
if(NOT WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
   AND NOT VELMORA_SANITIZE AND NOT VELMORA_TSAN AND NOT VELMORA_FUZZ)
  set(harden_default ON)
else()
  set(harden_default OFF)
endif()
option(VELMORA_HARDEN "Build with the distribution's hardening flags (Linux, optimised builds)"
       ${harden_default})

add_library(velmora_options INTERFACE)
target_compile_features(velmora_options INTERFACE cxx_std_17)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual> -Werror)
if(WIN32)
  # Keep <windows.h> lean and on the ANSI entry points that the code names.
  target_compile_definitions(velmora_options INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()
if(VELMORA_HARDEN)
  target_compile_options(velmora_options INTERFACE
    -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    target_compile_options(velmora_options INTERFACE -fcf-protection)
  endif()
  target_link_options(velmora_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELMORA_TSAN)
  if(VELMORA_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer")
  endif()
  # Every target of the tree, GoogleTest included (CMakeLists.txt builds it
  # from its sources here), so that the sanitizer sees all of the test's code.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (libFuzzer)")
  endif()
  # The fuzzer's coverage and the sanitizers in every target of the project,
  # so that a fuzz target links the libraries as they are; the fuzz targets
  # alone link libFuzzer itself (fuzz/CMakeLists.txt).
  target_compile_options(velmora_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # A module cannot hold the sanitizers' runtime, which the program that loads
  # it brings: it names the shared one (as gcc's sanitized modules do).
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:-shared-libsan>)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
