// The class factory, and the cached form in which the module keeps it.
#ifndef VELMORA_COM_CLASS_FACTORY_H
#define VELMORA_COM_CLASS_FACTORY_H

#include "com/com_object.h"
#include "com/module.h"
#include "com/object_root.h"

namespace velmora::com {

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
 public:
  // Makes an instance of the class and asks it for `iid`.
  using creator = HRESULT (*)(REFIID iid, void** out) noexcept;

  static constexpr interface_entry interface_map[] = {
      interface_of<CComClassFactory, IClassFactory>(IID_IUnknown),
      interface_of<CComClassFactory, IClassFactory>(IID_IClassFactory),
  };

  void set_creator(creator create) noexcept { create_ = create; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (create_ == nullptr) return E_UNEXPECTED;
    return create_(iid, out);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (lock) {
      CComModule::instance().Lock();
    } else {
      CComModule::instance().Unlock();
    }
    return S_OK;
  }

 protected:
  virtual ~CComClassFactory() = default;

 private:
  creator create_ = nullptr;
};

// An object that the module itself keeps one reference to: it holds a module
// lock only while somebody else holds it too (its count goes from 1 to 2 and
// back), so a cached factory does not keep the module loaded by itself.
//
// No lock is needed for that: an AddRef takes a module lock before it counts
// and keeps it only when its count made 2, and the Release that makes 1 gives
// one back after it counted. So whenever the count is 2 or more, the module
// lock is held for it (a moment's extra lock on the way changes no answer
// that the caller could rely on).
template <class Base>
class CComObjectCached final : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    return query_interface(static_cast<Base*>(this), Base::interface_map, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    CComModule::instance().Lock();
    const ULONG count = this->InternalAddRef();
    if (count != 2) CComModule::instance().Unlock();
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG count = this->InternalRelease();
    if (count == 1) CComModule::instance().Unlock();
    if (count == 0) delete this;
    return count;
  }

 private:
  ~CComObjectCached() override = default;
};

}  // namespace velmora::com

#endif  // VELMORA_COM_CLASS_FACTORY_H
