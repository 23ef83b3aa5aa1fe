// Keeps exceptions inside a COM method.
#ifndef VELMORA_SERVICE_NO_THROW_H
#define VELMORA_SERVICE_NO_THROW_H

#include "com/com_types.h"

namespace velmora {

// Runs `body` and gives its result. The store and the strings that carry paths
// throw only when an allocation fails, so any exception becomes E_OUTOFMEMORY.
template <class Body>
HRESULT no_throw(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace velmora

#endif  // VELMORA_SERVICE_NO_THROW_H
