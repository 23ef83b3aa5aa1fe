// What each Windows error code means to the store's opens and to a look for
// a file: only a definite "nothing there" is not_found (an empty store, a
// location to leave) or a missing file; a network path or share away for a
// moment, a drive not ready, a sharing violation all pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/win32/file_error_win32.h"

namespace velmora::platform::win32 {
namespace {

struct error_case {
  const char* name;
  DWORD code;
  file_error::kind kind;
  bool nothing_there;
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

class FileErrorWin32 : public testing::TestWithParam<error_case> {};

TEST_P(FileErrorWin32, MapsTheCodeToItsKind) {
  const error_case& c = GetParam();
  const file_error error = file_error_of("C:\\store\\cid_store.dat", c.code);
  EXPECT_EQ(error.what, c.kind);
  EXPECT_EQ(error.path, "C:\\store\\cid_store.dat");
  EXPECT_EQ(nothing_there(c.code), c.nothing_there);
}

using kind = file_error::kind;

INSTANTIATE_TEST_SUITE_P(
    Codes, FileErrorWin32,
    testing::Values(
        error_case{"file_not_found", ERROR_FILE_NOT_FOUND, kind::not_found, true},
        error_case{"path_not_found", ERROR_PATH_NOT_FOUND, kind::not_found, true},
        // A file on the way where a directory should be: nothing there to
        // look at, and no store to open there either.
        error_case{"directory", ERROR_DIRECTORY, kind::not_regular, true},
        error_case{"bad_device", ERROR_BAD_DEVICE, kind::not_regular, false},
        error_case{"access_denied", ERROR_ACCESS_DENIED, kind::denied, false},
        error_case{"write_protect", ERROR_WRITE_PROTECT, kind::denied, false},
        // A network path or share away, or a redirector's answer while its
        // server is away: they pass.
        error_case{"bad_netpath", ERROR_BAD_NETPATH, kind::other, false},
        error_case{"invalid_name", ERROR_INVALID_NAME, kind::other, false},
        error_case{"bad_net_name", ERROR_BAD_NET_NAME, kind::other, false},
        error_case{"netname_deleted", ERROR_NETNAME_DELETED, kind::other, false},
        error_case{"unexp_net_err", ERROR_UNEXP_NET_ERR, kind::other, false},
        error_case{"network_unreachable", ERROR_NETWORK_UNREACHABLE, kind::other, false},
        error_case{"dev_not_exist", ERROR_DEV_NOT_EXIST, kind::other, false},
        error_case{"bad_pathname", ERROR_BAD_PATHNAME, kind::other, false},
        error_case{"not_ready", ERROR_NOT_READY, kind::other, false},
        error_case{"sharing_violation", ERROR_SHARING_VIOLATION, kind::other, false},
        error_case{"io_device", ERROR_IO_DEVICE, kind::other, false},
        error_case{"too_many_open_files", ERROR_TOO_MANY_OPEN_FILES, kind::other, false}),
    [](const testing::TestParamInfo<error_case>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace velmora::platform::win32
