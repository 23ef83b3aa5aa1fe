// Holds a file open the way another program may on Windows, for tests of
// what the store's own opens and replaces do meanwhile. Systems without share
// modes have no such hold.
//   delete_access: with delete access, sharing everything, as a replace of
//     the file holds it for a moment. Opens that share delete access
//     themselves (every open of the store) are not refused.
//   exclusive: reading, sharing nothing, as a backup tool or a scanner may.
//     Every other open is refused with a sharing violation.
#ifndef VELMORA_TESTS_SUPPORT_FILE_HOLD_H
#define VELMORA_TESTS_SUPPORT_FILE_HOLD_H

#include <string>

namespace velmora::test_support {

class file_hold {
 public:
  enum class kind { delete_access, exclusive };

  file_hold(const std::string& path, kind k);
  ~file_hold();
  file_hold(const file_hold&) = delete;
  file_hold& operator=(const file_hold&) = delete;

  // False when the file could not be opened, and always without share modes.
  bool held() const noexcept { return handle_ != nullptr; }
  void release() noexcept;

 private:
  void* handle_ = nullptr;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_FILE_HOLD_H
