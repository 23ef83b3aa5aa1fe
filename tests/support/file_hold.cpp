#include "tests/support/file_hold.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::test_support {

#ifdef _WIN32

file_hold::file_hold(const std::string& path, kind k) {
  const bool exclusive = k == kind::exclusive;
  HANDLE file =
      ::CreateFileA(path.c_str(), exclusive ? GENERIC_READ : DELETE | SYNCHRONIZE,
                    exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

void file_hold::release() noexcept {
  if (handle_ == nullptr) return;
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

#else

file_hold::file_hold(const std::string&, kind) {}

void file_hold::release() noexcept {}

#endif

file_hold::~file_hold() { release(); }

}  // namespace velmora::test_support
