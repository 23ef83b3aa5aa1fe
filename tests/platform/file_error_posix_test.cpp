// What each errno means to the store's opens and to a look for a file: only
// a definite "nothing there" is not_found (an empty store, a location to
// leave) or a missing file; a network file system out of reach, a drive
// without its medium, an I/O error all pass.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "platform/posix/file_error_posix.h"

namespace velmora::platform::posix {
namespace {

struct error_case {
  const char* name;
  int code;
  file_error::kind kind;
  bool nothing_there;
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

class FileErrorPosix : public testing::TestWithParam<error_case> {};

TEST_P(FileErrorPosix, MapsTheCodeToItsKind) {
  const error_case& c = GetParam();
  const file_error error = file_error_of("/store/cid_store.dat", c.code);
  EXPECT_EQ(error.what, c.kind);
  EXPECT_EQ(error.path, "/store/cid_store.dat");
  EXPECT_EQ(nothing_there(c.code), c.nothing_there);
}

using kind = file_error::kind;

INSTANTIATE_TEST_SUITE_P(
    Codes, FileErrorPosix,
    testing::Values(error_case{"enoent", ENOENT, kind::not_found, true},
                    error_case{"enotdir", ENOTDIR, kind::not_found, true},
                    error_case{"eacces", EACCES, kind::denied, false},
                    error_case{"eperm", EPERM, kind::denied, false},
                    error_case{"erofs", EROFS, kind::denied, false},
                    error_case{"eisdir", EISDIR, kind::not_regular, false},
                    error_case{"eloop", ELOOP, kind::not_regular, false},
                    error_case{"enxio", ENXIO, kind::not_regular, false},
                    // A network file system or a medium away: they pass.
                    error_case{"estale", ESTALE, kind::other, false},
                    error_case{"ehostdown", EHOSTDOWN, kind::other, false},
                    error_case{"ehostunreach", EHOSTUNREACH, kind::other, false},
                    error_case{"enetunreach", ENETUNREACH, kind::other, false},
                    error_case{"etimedout", ETIMEDOUT, kind::other, false},
                    error_case{"enomedium", ENOMEDIUM, kind::other, false},
                    error_case{"eio", EIO, kind::other, false},
                    error_case{"emfile", EMFILE, kind::other, false},
                    error_case{"enomem", ENOMEM, kind::other, false}),
    [](const testing::TestParamInfo<error_case>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace velmora::platform::posix
