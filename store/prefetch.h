// A hint to the processor that memory will be read soon, so that a loop can
// ask for what it needs a few steps ahead while it works on what it has.
// Only a hint: nothing is read through it, so any address may be given, also
// a guess that lies in no object at all.
#ifndef VELMORA_STORE_PREFETCH_H
#define VELMORA_STORE_PREFETCH_H

#include <cstdint>

namespace velmora::store {

inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

inline void prefetch_address(std::uintptr_t address) noexcept {
  prefetch(reinterpret_cast<const void*>(address));
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_PREFETCH_H
