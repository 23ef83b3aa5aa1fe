# The release archives, made by CPack (scripts/package runs it on each build):
# what `cmake --install` puts into a prefix, but for the system store
# directory (component system_store, which is the machine's, not the
# archive's: the user's README says how to make it), in one folder
# velmora-<version>-<platform>/; each binary's debug information moved to
# <binary>.debug beside it before the tree is packed (split_debug.cmake).
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(velmora_platform win64)
  else()
    set(velmora_platform win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_VELMORA_BINARIES bin/velmora.dll bin/velmora-host.exe bin/velmora-store.exe)
else()
  set(velmora_platform linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
  set(CPACK_VELMORA_BINARIES ${VELMORA_INSTALL_MODULEDIR}/velmora.so
      ${CMAKE_INSTALL_BINDIR}/velmora-host ${CMAKE_INSTALL_BINDIR}/velmora-store)
endif()
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-${velmora_platform})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Every file but the system store directory: the default component alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};velmora;Unspecified;/")
set(CPACK_VELMORA_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/split_debug.cmake)
include(CPack)
