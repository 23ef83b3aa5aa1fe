// The wrapper that makes a class into a COM object: QueryInterface from the
// class's interface map, AddRef and Release on the object root's count, and a
// module lock for the object's lifetime.
//
// A class lists what it answers in a static member `interface_map`:
//
//   static constexpr com::interface_entry interface_map[] = {
//       com::interface_of<CThing, IThing>(IID_IUnknown),
//       com::interface_of<CThing, IThing>(IID_IThing),
//   };
#ifndef VELMORA_COM_COM_OBJECT_H
#define VELMORA_COM_COM_OBJECT_H

#include <cstddef>
#include <new>

#include "com/com_types.h"
#include "com/module.h"

namespace velmora::com {

struct interface_entry {
  const IID* iid;
  IUnknown* (*get)(void* object) noexcept;  // `object` is the class's `this`
};

template <class Object, class Interface>
IUnknown* interface_cast(void* object) noexcept {
  return static_cast<Interface*>(static_cast<Object*>(object));
}

// An entry of an interface map; usable inside the class's own definition,
// since the cast is only compiled once the class is complete.
template <class Object, class Interface>
constexpr interface_entry interface_of(const IID& iid) noexcept {
  return {&iid, &interface_cast<Object, Interface>};
}

// QueryInterface over an interface map: nulls *out first, and adds a
// reference to whatever it hands out.
template <class Object, std::size_t N>
HRESULT query_interface(Object* object, const interface_entry (&map)[N], REFIID iid,
                        void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const interface_entry& entry : map) {
    if (IsEqualIID(*entry.iid, iid)) {
      IUnknown* unknown = entry.get(object);
      unknown->AddRef();
      *out = unknown;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

// An object that lives on the heap, counted by its references; it holds one
// module lock from construction to destruction. The lock is given back after
// the object has ended, its memory included: while any of its code still runs
// (its class's destructor, what that ends in turn), DllCanUnloadNow cannot
// answer S_OK to a host that would unload the module under it.
template <class Base>
class CComObject final : public Base {
 public:
  CComObject() { CComModule::instance().Lock(); }

  // noexcept: whatever a destructor does, nothing unwinds into the caller.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    return query_interface(static_cast<Base*>(this), Base::interface_map, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG count = this->InternalRelease();
    if (count == 0) destroy(this);
    return count;
  }

  // Ends an object and then gives back its module lock: the one way an
  // object ends.
  static void destroy(CComObject* object) noexcept {
    delete object;
    CComModule::instance().Unlock();
  }

  // Makes a new object with a count of 0. Any failure on the way (memory, an
  // exception from the class's constructor) gives E_OUTOFMEMORY and a null out.
  static HRESULT CreateInstance(CComObject** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      *out = new CComObject();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  ~CComObject() = default;
};

// Creates an object and asks it for `iid`; an object that does not answer is
// destroyed again and the query's error returned.
template <class Base>
HRESULT create_and_query(REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CComObject<Base>* object = nullptr;
  const HRESULT created = CComObject<Base>::CreateInstance(&object);
  if (FAILED(created)) return created;
  const HRESULT queried = object->QueryInterface(iid, out);
  if (FAILED(queried)) CComObject<Base>::destroy(object);  // never counted: nobody else knows it
  return queried;
}

}  // namespace velmora::com

#endif  // VELMORA_COM_COM_OBJECT_H
