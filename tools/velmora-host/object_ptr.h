// How the tool holds the COM objects it makes itself (the host object, its
// registry and file service, the sinks): one owning pointer each.
#ifndef VELMORA_TOOLS_VELMORA_HOST_OBJECT_PTR_H
#define VELMORA_TOOLS_VELMORA_HOST_OBJECT_PTR_H

#include "com/com_object.h"
#include "com/com_ptr.h"

namespace velmora::host_tool {

// An owning pointer to one of the host's objects. It points at the object
// itself, so that every interface and method of it is at hand, and through
// the final class, whose AddRef and Release are unambiguous when the object
// has several interfaces.
template <class Object>
using object_ptr = com::CComPtr<com::CComObject<Object>>;

// A new object with the one reference that the result holds; null when
// memory ran out.
template <class Object>
object_ptr<Object> new_object() {
  com::CComObject<Object>* made = nullptr;
  if (FAILED(com::CComObject<Object>::CreateInstance(&made))) return {};
  return object_ptr<Object>(made);
}

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_OBJECT_PTR_H
