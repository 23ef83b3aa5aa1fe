// What each system error means to the store's opens and to a look for a
// file, in each backend: only a definite "nothing there" is not_found (an
// empty store, a location to leave) or a missing file; a network path or
// share away for a moment, a drive not ready or without its medium, a
// sharing violation, an I/O error all pass.
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#ifdef _WIN32
#include "platform/win32/file_error_win32.h"
#else
#include "platform/posix/file_error_posix.h"
#endif

namespace velmora::platform {
namespace {

#ifdef _WIN32
namespace backend = win32;
using error_code = DWORD;
const std::string store_path = "C:\\store\\cid_store.dat";
#else
namespace backend = posix;
using error_code = int;
const std::string store_path = "/store/cid_store.dat";
#endif

struct error_case {
  const char* name;
  error_code code;
  file_error::kind kind;  // for an open of the store
  bool nothing_there;     // for a look for the file: missing, else unknown
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

class FileErrorKinds : public testing::TestWithParam<error_case> {};

TEST_P(FileErrorKinds, MapEachCodeToWhatItSaysAboutThePath) {
  const error_case& c = GetParam();
  const file_error error = backend::file_error_of(store_path, c.code);
  EXPECT_EQ(error.what, c.kind);
  EXPECT_EQ(error.path, store_path);
  EXPECT_EQ(backend::nothing_there(c.code), c.nothing_there);
}

using kind = file_error::kind;

const error_case error_cases[] = {
#ifdef _WIN32
    {"file_not_found", ERROR_FILE_NOT_FOUND, kind::not_found, true},
    {"path_not_found", ERROR_PATH_NOT_FOUND, kind::not_found, true},
    // A file on the way where a directory should be: nothing there to look
    // at, and no store to open there either.
    {"directory", ERROR_DIRECTORY, kind::not_regular, true},
    {"bad_device", ERROR_BAD_DEVICE, kind::not_regular, false},
    {"access_denied", ERROR_ACCESS_DENIED, kind::denied, false},
    {"write_protect", ERROR_WRITE_PROTECT, kind::denied, false},
    // A network path or share away, or a redirector's answer while its
    // server is away: they pass.
    {"bad_netpath", ERROR_BAD_NETPATH, kind::other, false},
    {"invalid_name", ERROR_INVALID_NAME, kind::other, false},
    {"bad_net_name", ERROR_BAD_NET_NAME, kind::other, false},
    {"netname_deleted", ERROR_NETNAME_DELETED, kind::other, false},
    {"unexp_net_err", ERROR_UNEXP_NET_ERR, kind::other, false},
    {"network_unreachable", ERROR_NETWORK_UNREACHABLE, kind::other, false},
    {"dev_not_exist", ERROR_DEV_NOT_EXIST, kind::other, false},
    {"bad_dev_type", ERROR_BAD_DEV_TYPE, kind::other, false},
    {"bad_pathname", ERROR_BAD_PATHNAME, kind::other, false},
    {"not_ready", ERROR_NOT_READY, kind::other, false},
    {"sharing_violation", ERROR_SHARING_VIOLATION, kind::other, false},
    {"io_device", ERROR_IO_DEVICE, kind::other, false},
    {"too_many_open_files", ERROR_TOO_MANY_OPEN_FILES, kind::other, false},
#else
    {"enoent", ENOENT, kind::not_found, true},
    {"enotdir", ENOTDIR, kind::not_found, true},
    {"eacces", EACCES, kind::denied, false},
    {"eperm", EPERM, kind::denied, false},
    {"erofs", EROFS, kind::denied, false},
    {"eisdir", EISDIR, kind::not_regular, false},
    {"eloop", ELOOP, kind::not_regular, false},
    {"enxio", ENXIO, kind::not_regular, false},
    // A network file system or a medium away: they pass.
    {"estale", ESTALE, kind::other, false},
    {"ehostdown", EHOSTDOWN, kind::other, false},
    {"ehostunreach", EHOSTUNREACH, kind::other, false},
    {"enetunreach", ENETUNREACH, kind::other, false},
    {"etimedout", ETIMEDOUT, kind::other, false},
    {"enomedium", ENOMEDIUM, kind::other, false},
    {"eio", EIO, kind::other, false},
    {"emfile", EMFILE, kind::other, false},
    {"enomem", ENOMEM, kind::other, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Codes, FileErrorKinds, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<error_case>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace velmora::platform
