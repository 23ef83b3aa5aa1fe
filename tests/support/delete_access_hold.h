// Holds a file open the way a replace of it does for a moment on Windows:
// with delete access, sharing everything. While it is held, an open that does
// not itself share delete access (msvcrt's _open and fopen) is refused with a
// sharing violation. Systems without share modes have no such hold.
#ifndef VELMORA_TESTS_SUPPORT_DELETE_ACCESS_HOLD_H
#define VELMORA_TESTS_SUPPORT_DELETE_ACCESS_HOLD_H

#include <string>

namespace velmora::test_support {

class delete_access_hold {
 public:
  explicit delete_access_hold(const std::string& path);
  ~delete_access_hold();
  delete_access_hold(const delete_access_hold&) = delete;
  delete_access_hold& operator=(const delete_access_hold&) = delete;

  // False when the file could not be opened, and always without share modes.
  bool held() const noexcept { return handle_ != nullptr; }
  void release() noexcept;

 private:
  void* handle_ = nullptr;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_DELETE_ACCESS_HOLD_H
