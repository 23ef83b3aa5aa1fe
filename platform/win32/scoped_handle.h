// A move-only owner of one Win32 handle. The policy names the invalid value and
// the close function, because CreateMutexA fails with NULL while
// FindFirstFileA and CreateFileA fail with INVALID_HANDLE_VALUE.
#ifndef VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H
#define VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H

#include <windows.h>

namespace velmora::platform::win32 {

template <typename Policy>
class scoped_handle {
 public:
  scoped_handle() noexcept = default;
  explicit scoped_handle(HANDLE handle) noexcept : handle_(handle) {}
  scoped_handle(scoped_handle&& other) noexcept : handle_(other.release()) {}
  scoped_handle& operator=(scoped_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  scoped_handle(const scoped_handle&) = delete;
  scoped_handle& operator=(const scoped_handle&) = delete;
  ~scoped_handle() { reset(); }

  bool valid() const noexcept { return handle_ != Policy::invalid(); }
  HANDLE get() const noexcept { return handle_; }

  // Gives the handle up to the caller, who closes it.
  HANDLE release() noexcept {
    HANDLE handle = handle_;
    handle_ = Policy::invalid();
    return handle;
  }

  void reset(HANDLE handle = Policy::invalid()) noexcept {
    if (valid()) Policy::close(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = Policy::invalid();
};

// Kernel objects such as mutexes: NULL when absent, closed with CloseHandle.
struct kernel_handle_policy {
  static HANDLE invalid() noexcept { return nullptr; }
  static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

// Files: INVALID_HANDLE_VALUE when absent, closed with CloseHandle.
struct file_handle_policy {
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) noexcept { ::CloseHandle(handle); }
};

// Directory searches: INVALID_HANDLE_VALUE when absent, closed with FindClose.
struct find_handle_policy {
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) noexcept { ::FindClose(handle); }
};

using scoped_kernel_handle = scoped_handle<kernel_handle_policy>;
using scoped_file_handle = scoped_handle<file_handle_policy>;
using scoped_find_handle = scoped_handle<find_handle_policy>;

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_SCOPED_HANDLE_H
