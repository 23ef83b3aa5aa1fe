#include "tests/support/open_handles.h"

#ifdef _WIN32
#include <windows.h>
#include <malloc.h>
#else
#include <dirent.h>
#endif

namespace velmora::test_support {

#ifdef _WIN32

std::size_t open_handles() {
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0) return count;
  // Handle values are multiples of 4, given out from the lowest free slot.
  HANDLE probe = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (probe == nullptr) return 0;
  const auto slot = reinterpret_cast<std::size_t>(probe) / 4;
  ::CloseHandle(probe);
  return slot;
}

std::size_t heap_bytes_in_use() {
  _HEAPINFO entry{};
  entry._pentry = nullptr;
  std::size_t used = 0;
  while (::_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return used;
}

#else

std::size_t open_handles() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count - 1;  // the directory's own descriptor
}

std::size_t heap_bytes_in_use() { return 0; }

#endif

}  // namespace velmora::test_support
