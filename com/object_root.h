// The base of every COM object: the interlocked reference count.
#ifndef VELMORA_COM_OBJECT_ROOT_H
#define VELMORA_COM_OBJECT_ROOT_H

#include <atomic>

#include "com/com_types.h"

namespace velmora::com {

// Objects may be called on any thread: counts change by interlocked operations.
struct CComMultiThreadModel {};

template <class ThreadModel>
class CComObjectRootEx;

template <>
class CComObjectRootEx<CComMultiThreadModel> {
 public:
  CComObjectRootEx() = default;
  CComObjectRootEx(const CComObjectRootEx&) = delete;
  CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

  ULONG InternalAddRef() noexcept { return ++m_dwRef; }
  ULONG InternalRelease() noexcept { return --m_dwRef; }

 protected:
  ~CComObjectRootEx() = default;

 private:
  std::atomic<ULONG> m_dwRef{0};
};

}  // namespace velmora::com

#endif  // VELMORA_COM_OBJECT_ROOT_H
