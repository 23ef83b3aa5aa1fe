// An owning interface pointer: one reference, released when it goes.
#ifndef VELMORA_COM_COM_PTR_H
#define VELMORA_COM_COM_PTR_H

#include <utility>

#include "com/com_types.h"

namespace velmora::com {

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to `p`.
  explicit CComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p_) {}
  CComPtr(CComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CComPtr& operator=(const CComPtr& other) noexcept {
    CComPtr(other).swap(*this);
    return *this;
  }
  CComPtr& operator=(CComPtr&& other) noexcept {
    CComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ~CComPtr() { reset(); }

  // Adopts a reference that the caller already owns (an out-parameter's).
  static CComPtr adopt(T* p) noexcept {
    CComPtr ptr;
    ptr.p_ = p;
    return ptr;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // For out-parameters: releases what is held and gives the slot to fill.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Hands the reference to the caller (for an out-parameter).
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void swap(CComPtr& other) noexcept { std::swap(p_, other.p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace velmora::com

#endif  // VELMORA_COM_COM_PTR_H
