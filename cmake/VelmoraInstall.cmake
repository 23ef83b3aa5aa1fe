# What `cmake --install` installs: the module, the two tools, the SDK's
# header folder, a CMake package (velmora::headers, velmora::module and
# velmora_MODULE_PATH), a pkg-config file, the documents and the example;
# on Linux the tools' manual pages and the system store directory.
# Directories are relative to the prefix (VELMORA_INSTALL_MODULEDIR is set in
# the top-level CMakeLists.txt), so an installed tree can be moved or packed.
include(CMakePackageConfigHelpers)

set(VELMORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
set(VELMORA_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(VELMORA_MODULE_FILE velmora${CMAKE_SHARED_MODULE_SUFFIX})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velmora
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(TARGETS velmora_sdk EXPORT velmora-targets)
set_target_properties(velmora PROPERTIES EXPORT_NAME module)
install(TARGETS velmora EXPORT velmora-targets
        LIBRARY DESTINATION ${VELMORA_INSTALL_MODULEDIR}
        RUNTIME DESTINATION ${VELMORA_INSTALL_MODULEDIR})
install(TARGETS velmora-host velmora-store RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  # The module's side-by-side assembly, beside it, for registration-free hosts.
  install(FILES ${VELMORA_ASSEMBLY_MANIFEST} DESTINATION ${VELMORA_INSTALL_MODULEDIR})
endif()

install(EXPORT velmora-targets NAMESPACE velmora:: DESTINATION ${VELMORA_INSTALL_CMAKEDIR}
        FILE velmora-targets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmora-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmora-config.cmake
  INSTALL_DESTINATION ${VELMORA_INSTALL_CMAKEDIR}
  PATH_VARS VELMORA_INSTALL_MODULEDIR CMAKE_INSTALL_INCLUDEDIR)
# The version file also refuses a package of the other bitness.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmora-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/velmora-config-version.cmake
        DESTINATION ${VELMORA_INSTALL_CMAKEDIR})

# pkg-config finds the prefix from the file's own place (${pcfiledir}).
file(RELATIVE_PATH VELMORA_PC_TO_PREFIX /${VELMORA_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" VELMORA_PC_TO_PREFIX "${VELMORA_PC_TO_PREFIX}")
if(WIN32)
  set(VELMORA_PC_LIBS "-luuid")
else()
  set(VELMORA_PC_LIBS "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc DESTINATION ${VELMORA_INSTALL_PKGCONFIGDIR})

# The user's README (doc/README.md), not the developers' guide of the tree.
install(FILES ${PROJECT_SOURCE_DIR}/doc/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${VELMORA_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c
        DESTINATION ${VELMORA_INSTALL_DOCDIR}/examples)

if(NOT WIN32)
  # The system store directory, made by `cmake --install` (component
  # system_store; cmake/install_system_store.cmake says how). The release
  # archives leave it out: their README says how to make it.
  set(VELMORA_STORE_GROUP "velmora" CACHE STRING
      "the group that shares the system store directory that cmake --install makes (when it exists)")
  install(CODE "set(VELMORA_SYSTEM_STORE_DIR \"${VELMORA_SYSTEM_STORE_DIR}\")
set(VELMORA_STORE_GROUP \"${VELMORA_STORE_GROUP}\")" COMPONENT system_store)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_system_store.cmake COMPONENT system_store)
endif()
