#include "tests/support/version_block.h"

#ifdef _WIN32

namespace velmora::test_support {

version_block::version_block(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return;
  block_.assign(size, '\0');
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, block_.data())) block_.clear();
}

const VS_FIXEDFILEINFO* version_block::fixed() const {
  if (block_.empty()) return nullptr;
  void* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block_.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(fixed);
}

bool version_block::has_version(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                std::uint16_t tweak) const {
  const VS_FIXEDFILEINFO* info = fixed();
  const DWORD high = static_cast<DWORD>(major) << 16 | minor;
  const DWORD low = static_cast<DWORD>(patch) << 16 | tweak;
  return info != nullptr && info->dwFileVersionMS == high && info->dwFileVersionLS == low &&
         info->dwProductVersionMS == high && info->dwProductVersionLS == low;
}

std::string version_block::text(const char* name) const {
  if (block_.empty()) return "(absent)";
  void* text = nullptr;
  UINT length = 0;
  const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueA(block_.data(), query.c_str(), &text, &length)) return "(absent)";
  return static_cast<const char*>(text);
}

std::pair<WORD, WORD> version_block::translation() const {
  if (block_.empty()) return {0, 0};
  void* pair = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &pair, &length) || length < 4)
    return {0, 0};
  const WORD* words = static_cast<const WORD*>(pair);
  return {words[0], words[1]};
}

}  // namespace velmora::test_support

#endif
