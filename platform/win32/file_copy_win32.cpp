// A copy of a file that keeps its holes and its access list, Windows backend.
#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

constexpr DWORD copy_piece = 1 << 16;

bool all_zero(const char* bytes, DWORD count) {
  return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

// The ranges of `file` that hold data (FSCTL_QUERY_ALLOCATED_RANGES), or the
// whole of it where the file system cannot tell.
std::vector<FILE_ALLOCATED_RANGE_BUFFER> data_ranges(HANDLE file, LONGLONG size) {
  std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges(64);
  FILE_ALLOCATED_RANGE_BUFFER whole = {};
  whole.Length.QuadPart = size;
  DWORD returned = 0;
  if (!::DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &whole, sizeof whole, ranges.data(),
                         static_cast<DWORD>(ranges.size() * sizeof ranges[0]), &returned, nullptr))
    return {whole};  // no answer, or more ranges than asked for: all of it
  ranges.resize(returned / sizeof ranges[0]);
  return ranges;
}

// The two files of a copy, open.
struct copy_ends {
  HANDLE in;
  const std::string& source;
  HANDLE out;
  const std::string& copy;
};

// The data of the source into the copy at its own offsets. Runs of zeros are
// not written: in a sparse copy they stay holes, and in any other they read
// as zero once the end of file is set.
bool copy_data(const copy_ends& ends, LONGLONG size, file_error* error) {
  std::vector<char> buffer(copy_piece);
  for (const FILE_ALLOCATED_RANGE_BUFFER& range : data_ranges(ends.in, size)) {
    LONGLONG at = range.FileOffset.QuadPart;
    const LONGLONG end = std::min(size, at + range.Length.QuadPart);
    LARGE_INTEGER position = {};
    position.QuadPart = at;
    if (!::SetFilePointerEx(ends.in, position, nullptr, FILE_BEGIN))
      return win32::report_last_error(ends.source, error);
    while (at < end) {
      const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(end - at, copy_piece));
      DWORD got = 0;
      if (!win32::read_file(ends.in, ends.source, buffer.data(), want, got, error)) return false;
      if (got == 0) break;  // the source shrank meanwhile
      if (!all_zero(buffer.data(), got) &&
          !win32::write_file_at(ends.out, ends.copy, at, buffer.data(), got, error))
        return false;
      at += got;
    }
  }
  return win32::resize_file(ends.out, ends.copy, size, error);
}

// The source's access list, so that the copy is never readable by more
// users than the source (without it, the copy inherits the directory's).
void copy_access_list(HANDLE in, HANDLE out) {
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(in, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  ::SetSecurityInfo(out, SE_FILE_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
}

// The source is taken as it is, with the right to read its access list; the
// copy is made new, with the right to set its own, and held as
// create_new_commit holds a file while it is written.
constexpr win32::open_request source_request{GENERIC_READ | READ_CONTROL,
                                             win32::open_disposition::existing,
                                             win32::regular_check::by_caller};
constexpr win32::open_request copy_request{GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                                           win32::open_disposition::create_new,
                                           win32::regular_check::by_caller};

bool copy_into(const std::string& source, const std::string& copy, file_error* error) {
  const win32::scoped_file_handle in = win32::open_file(source, source_request, error);
  if (!in.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!win32::query_file(in.get(), source, information, error)) return false;
  const win32::scoped_file_handle out = win32::open_file(copy, copy_request, error);
  if (!out.valid()) return false;
  copy_access_list(in.get(), out.get());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0) {
    DWORD returned = 0;
    ::DeviceIoControl(out.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  const LONGLONG size = static_cast<LONGLONG>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  const copy_ends ends{in.get(), source, out.get(), copy};
  return copy_data(ends, size, error) && win32::commit_file(out.get(), copy, error);
}

}  // namespace

bool copy_file(const std::string& source, const std::string& copy, file_error* error) {
  if (copy_into(source, copy, error)) return true;
  ::DeleteFileA(copy.c_str());  // once the handles above are closed
  return false;
}

}  // namespace velmora::platform
