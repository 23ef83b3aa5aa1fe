# Platform interfaces beside platform.h, each a library of its own so that the
# store's platform stays minimal:
#   velmora_platform_com   the module's own path and class registration
#                          (com_registration.h), for the module shell and tools,
#                          and the module's share of the runtime
#                          (module_runtime.h), for the module shell
#   velmora_platform_host  loading a module by path and SHA-1 of content
#                          (dynamic_library.h, content_hash.h), for hosts and tests
#   velmora_platform_tool  regular files as a tool reads them (regular_file.h),
#                          standard streams of exact bytes (standard_streams.h)
#                          and a filter program run by a tool (child_command.h),
#                          for the tools
if(WIN32)
  add_library(velmora_platform_tool STATIC win32/regular_file_win32.cpp
    win32/standard_streams_win32.cpp win32/child_command_win32.cpp)
  add_library(velmora_platform_com STATIC win32/com_registration_win32.cpp
    win32/module_runtime_win32.cpp)
  target_link_libraries(velmora_platform_com PUBLIC advapi32)
  add_library(velmora_platform_host STATIC
    win32/dynamic_library_win32.cpp
    win32/content_hash_win32.cpp)
  target_link_libraries(velmora_platform_host PUBLIC bcrypt)
else()
  add_library(velmora_platform_tool STATIC posix/regular_file_posix.cpp
    posix/standard_streams_posix.cpp posix/child_command_posix.cpp)
  add_library(velmora_platform_com STATIC posix/com_registration_posix.cpp
    posix/module_runtime_posix.cpp)
  target_link_libraries(velmora_platform_com PUBLIC ${CMAKE_DL_LIBS})
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(velmora_platform_host STATIC
    posix/dynamic_library_posix.cpp
    posix/content_hash_posix.cpp)
  target_link_libraries(velmora_platform_host PUBLIC ${CMAKE_DL_LIBS} PRIVATE OpenSSL::Crypto)
endif()
foreach(target velmora_platform_com velmora_platform_host velmora_platform_tool)
  velmora_include_root(${target} PUBLIC platform)
  target_link_libraries(${target} PRIVATE velmora_platform velmora_options)
endforeach()
