# The hardening of the build's own binaries (tests/sdk/hardening.cmake).
#   cmake -DSYSTEM=linux|windows -DOBJDUMP=<objdump> [-DREADELF=<readelf>]
#         "-DBINARIES=<file>;..." -P check_hardening.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
check_hardening(SYSTEM ${SYSTEM} OBJDUMP ${OBJDUMP} READELF ${READELF} BINARIES ${BINARIES})
message(STATUS "hardened: ${BINARIES}")
