/* velmora SDK: the version of this header folder, which is the version of
 * the module built with it (velmora.dll, velmora.so), for C and C++.
 * Included from velmora_host.h.
 *
 * VELMORA_VERSION is one number that compares as the versions do:
 *   #if VELMORA_VERSION >= VELMORA_MAKE_VERSION(1, 1, 2, 8)
 * The loaded module's own version, at run time, is what
 * IVelmoraStoreInfo::GetModuleVersion gives (velmora_module.h): the number to
 * compare with these. The parts are at most 99 each, the major part at most
 * 4000, so the number fits in 32 bits. */
#ifndef VELMORA_VELMORA_VERSION_H
#define VELMORA_VELMORA_VERSION_H

#define VELMORA_VERSION_MAJOR 1
#define VELMORA_VERSION_MINOR 1
#define VELMORA_VERSION_PATCH 2
/* The fourth part, the build: the last number of the DLL's version block. */
#define VELMORA_VERSION_BUILD 8
#define VELMORA_VERSION_TEXT "1.1.2.8"

#define VELMORA_MAKE_VERSION(major, minor, patch, build) \
  ((major)*1000000UL + (minor)*10000UL + (patch)*100UL + (build))
#define VELMORA_VERSION                                                                     \
  VELMORA_MAKE_VERSION(VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH, \
                       VELMORA_VERSION_BUILD)

#endif /* VELMORA_VELMORA_VERSION_H */
