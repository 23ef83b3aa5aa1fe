// What an open handle is, for a person: shared by every open that refuses
// anything but a regular file.
#ifndef VELMORA_PLATFORM_WIN32_FILE_KIND_H
#define VELMORA_PLATFORM_WIN32_FILE_KIND_H

#include <windows.h>

#include <string>

namespace velmora::platform::win32 {

// Why the file open as `handle` is refused where a regular file is wanted ("a
// pipe, not a regular file", ...); "" for a regular file.
inline std::string why_not_regular(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return "a character device, not a regular file";
    case FILE_TYPE_PIPE: return "a pipe, not a regular file";
    default: return "not a regular file";
  }
  // The basic information alone: the full query also asks the volume for
  // its serial number, which costs more than the open itself under Wine.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "a directory, not a regular file";
  return "";
}

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_FILE_KIND_H
