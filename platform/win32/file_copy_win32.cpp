// A copy of a file that keeps its holes and its access list, Windows backend.
#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

// What the seam makes of `op` on `path`: true, with the last error set as
// the system would, when it is to fail.
bool faulted(file_op op, const std::string& path) {
  const file_fault fault = internal::seam_file_fault(op, path);
  if (fault == file_fault::none) return false;
  win32::set_last_error_for(fault);
  return true;
}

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

bool write_at(HANDLE out, LONGLONG at, const char* bytes, DWORD count, const std::string& copy) {
  LARGE_INTEGER position = {};
  position.QuadPart = at;
  DWORD put = 0;
  return !faulted(file_op::write, copy) && ::SetFilePointerEx(out, position, nullptr, FILE_BEGIN) &&
         ::WriteFile(out, bytes, count, &put, nullptr) && put == count;
}

// The data of `in` into `out` at its own offsets. Runs of zeros are not
// written: in a sparse copy they stay holes, and in any other they read as
// zero once the end of file is set.
bool copy_data(HANDLE in, HANDLE out, LONGLONG size, const std::string& source,
               const std::string& copy) {
  std::vector<char> buffer(copy_piece);
  for (const FILE_ALLOCATED_RANGE_BUFFER& range : data_ranges(in, size)) {
    LONGLONG at = range.FileOffset.QuadPart;
    const LONGLONG end = std::min(size, at + range.Length.QuadPart);
    LARGE_INTEGER position = {};
    position.QuadPart = at;
    if (!::SetFilePointerEx(in, position, nullptr, FILE_BEGIN)) return false;
    while (at < end) {
      const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(end - at, copy_piece));
      DWORD got = 0;
      if (faulted(file_op::read, source) || !::ReadFile(in, buffer.data(), want, &got, nullptr))
        return false;
      if (got == 0) break;  // the source shrank meanwhile
      if (!all_zero(buffer.data(), got) && !write_at(out, at, buffer.data(), got, copy)) return false;
      at += got;
    }
  }
  LARGE_INTEGER end_of_file = {};
  end_of_file.QuadPart = size;
  return !faulted(file_op::resize, copy) && ::SetFilePointerEx(out, end_of_file, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(out);
}

// The source's access list, so that the copy is never readable by more
// users than the source (without it, the copy inherits the directory's).
void copy_access_list(HANDLE in, HANDLE out) {
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(in, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  ::SetSecurityInfo(out, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                    nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
}

bool copy_into(const std::string& source, const std::string& copy) {
  if (faulted(file_op::open, source)) return false;
  const win32::scoped_file_handle in(::CreateFileA(
      source.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (faulted(file_op::query, source) || !::GetFileInformationByHandle(in.get(), &information))
    return false;
  if (faulted(file_op::open, copy)) return false;
  // No delete sharing while it is written, as create_new_commit holds a file.
  const win32::scoped_file_handle out(::CreateFileA(
      copy.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return false;
  copy_access_list(in.get(), out.get());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0) {
    DWORD returned = 0;
    ::DeviceIoControl(out.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  const LONGLONG size = static_cast<LONGLONG>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  return copy_data(in.get(), out.get(), size, source, copy) && !faulted(file_op::commit, copy) &&
         ::FlushFileBuffers(out.get());
}

}  // namespace

bool copy_file(const std::string& source, const std::string& copy, file_error* error) {
  if (copy_into(source, copy)) return true;
  win32::report_last_error(error);
  ::DeleteFileA(copy.c_str());  // once the handles above are closed
  return false;
}

}  // namespace velmora::platform
