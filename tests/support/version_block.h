// The version block of a Windows program or module, read back through the
// version API as Explorer and installers read it. Windows only.
#ifndef VELMORA_TESTS_SUPPORT_VERSION_BLOCK_H
#define VELMORA_TESTS_SUPPORT_VERSION_BLOCK_H

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace velmora::test_support {

class version_block {
 public:
  explicit version_block(const std::string& path);

  // The fixed part (versions, file type, system), or null when the file has
  // no block that can be read.
  const VS_FIXEDFILEINFO* fixed() const;
  // Whether both its file and its product version are major.minor.patch.tweak.
  bool has_version(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                   std::uint16_t tweak) const;
  // A text of the US English, Unicode string table ("FileDescription", ...),
  // or "(absent)".
  std::string text(const char* name) const;
  // The first language and code page that the block names, or 0 and 0.
  std::pair<WORD, WORD> translation() const;

 private:
  std::string block_;
};

}  // namespace velmora::test_support

#endif

#endif  // VELMORA_TESTS_SUPPORT_VERSION_BLOCK_H
