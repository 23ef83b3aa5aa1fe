# What both Windows cross builds share; the toolchain files for each target
# (mingw-w64-i686.cmake, mingw-w64-x86_64.cmake) set CMAKE_SYSTEM_PROCESSOR and
# include this. Debian's MinGW-w64, posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(velmora_mingw_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${velmora_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmora_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${velmora_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${velmora_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything links the GCC, C++ and winpthread runtimes statically, so no
# MinGW runtime DLL has to sit beside an executable or the module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables of either bitness run under Wine; the wrapper picks the
# prefix, one that runs 32-bit and 64-bit programs alike.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
