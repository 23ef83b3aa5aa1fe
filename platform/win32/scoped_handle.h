// A move-only owner of one Win32 handle of any kind. The policy names the
// handle's type, its invalid value and its close call, because CreateMutexA
// fails with NULL while FindFirstFileA and CreateFileA fail with
// INVALID_HANDLE_VALUE, and a registry key or a CNG object has a type and a
// close call of its own.
//
// A policy is a struct with
//   using type = ...;                    the handle type
//   static type invalid() noexcept;      the value that owns nothing
//   static void close(type) noexcept;    gives a valid handle back
#ifndef VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H
#define VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H

#include <windows.h>

#include <utility>

namespace velmora::platform::win32 {

template <typename Policy>
class scoped_handle {
 public:
  using handle_type = typename Policy::type;

  scoped_handle() noexcept = default;
  explicit scoped_handle(handle_type handle) noexcept : handle_(handle) {}
  scoped_handle(scoped_handle&& other) noexcept : handle_(other.release()) {}
  scoped_handle& operator=(scoped_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  scoped_handle(const scoped_handle&) = delete;
  scoped_handle& operator=(const scoped_handle&) = delete;
  ~scoped_handle() { reset(); }

  // Whether a handle is owned.
  bool valid() const noexcept { return handle_ != Policy::invalid(); }
  // The handle, still owned (the policy's invalid value when none is).
  handle_type get() const noexcept { return handle_; }

  // For the out-parameter of a call that opens: closes what is held first.
  handle_type* put() noexcept {
    reset();
    return &handle_;
  }

  // Gives the handle up to the caller, who closes it.
  [[nodiscard]] handle_type release() noexcept { return std::exchange(handle_, Policy::invalid()); }

  // Closes what is held and takes `handle`. The calling thread's last error
  // stays as it was: a caller that reads GetLastError after a failed call
  // must learn of that call, not of this close.
  void reset(handle_type handle = Policy::invalid()) noexcept {
    const handle_type old = std::exchange(handle_, handle);
    if (old == Policy::invalid()) return;
    const DWORD last_error = ::GetLastError();
    Policy::close(old);
    ::SetLastError(last_error);
  }

 private:
  handle_type handle_ = Policy::invalid();
};

// Kernel objects such as mutexes and processes: NULL when absent, closed with
// CloseHandle.
struct kernel_handle_policy {
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type handle) noexcept { ::CloseHandle(handle); }
};

// Files: INVALID_HANDLE_VALUE when absent, closed with CloseHandle.
struct file_handle_policy {
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type handle) noexcept { ::CloseHandle(handle); }
};

// Directory searches: INVALID_HANDLE_VALUE when absent, closed with FindClose.
struct find_handle_policy {
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type handle) noexcept { ::FindClose(handle); }
};

// Open registry keys: NULL when absent, closed with RegCloseKey.
struct registry_key_policy {
  using type = HKEY;
  static type invalid() noexcept { return nullptr; }
  static void close(type key) noexcept { ::RegCloseKey(key); }
};

using scoped_kernel_handle = scoped_handle<kernel_handle_policy>;
using scoped_file_handle = scoped_handle<file_handle_policy>;
using scoped_find_handle = scoped_handle<find_handle_policy>;
using scoped_registry_key = scoped_handle<registry_key_policy>;

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H
