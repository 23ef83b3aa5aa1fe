#include "tests/support/delete_access_hold.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::test_support {

#ifdef _WIN32

delete_access_hold::delete_access_hold(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), DELETE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

void delete_access_hold::release() noexcept {
  if (handle_ == nullptr) return;
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

#else

delete_access_hold::delete_access_hold(const std::string&) {}

void delete_access_hold::release() noexcept {}

#endif

delete_access_hold::~delete_access_hold() { release(); }

}  // namespace velmora::test_support
