// Every failed file operation says which file it was on, beside the system's
// words, and the regular-file reader's operations meet the seam's faults as
// the store's streams do.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/regular_file.h"
#include "tests/support/file_faults.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

using test_support::write_file;

// The files are public: each case of the table below picks its own.
class FileErrors : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_file(source_, "0123456789"));
    ASSERT_TRUE(write_file(existing_, "taken"));
  }

 public:
  test_support::seam_scope seam_;
  test_support::file_faults faults_{seam_.seam()};
  test_support::temp_dir dir_;
  const std::string source_ = dir_.file("source");
  const std::string existing_ = dir_.file("existing");
  const std::string missing_ = dir_.file("missing");
  const std::string copy_ = dir_.file("copy");
};

// One operation that fails, the error it gives and the file that error must
// name.
struct failing_operation {
  const char* name;
  std::function<file_error(FileErrors&, std::string& names)> fail;
  file_error::kind kind;
};

std::ostream& operator<<(std::ostream& out, const failing_operation& op) { return out << op.name; }

class EveryFailure : public FileErrors, public testing::WithParamInterface<failing_operation> {
 public:
  static file_error open_stream(const std::string& path, file_stream::mode m) {
    file_error why;
    EXPECT_FALSE(file_stream::open(path, m, &why).is_open());
    return why;
  }
  static file_error probe(const std::string& path) {
    file_error why;
    char head[8] = {};
    EXPECT_FALSE(probe_open_read(path, head, sizeof head, &why).has_value());
    return why;
  }
  static file_error copy(const std::string& source, const std::string& copy) {
    file_error why;
    EXPECT_FALSE(copy_file(source, copy, &why));
    return why;
  }
};

TEST_P(EveryFailure, NamesTheFileItWasOn) {
  std::string names;
  const file_error why = GetParam().fail(*this, names);
  EXPECT_EQ(why.what, GetParam().kind);
  EXPECT_FALSE(why.text.empty());
  EXPECT_EQ(why.path, names);
  EXPECT_EQ(why.text.find(names), std::string::npos)
      << "the text is the system's own: " << why.text;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EveryFailure,
    testing::Values(
        failing_operation{"stream_open_of_a_missing_file",
                          [](FileErrors& files, std::string& names) {
                            names = files.missing_;
                            return EveryFailure::open_stream(names, file_stream::mode::read_only);
                          },
                          file_error::kind::not_found},
        failing_operation{"stream_open_while_its_share_is_away",
                          [](FileErrors& files, std::string& names) {
                            names = files.source_;
                            files.faults_.fail_every(file_op::open, "source",
                                                     file_fault::network_away);
                            return EveryFailure::open_stream(names, file_stream::mode::read_only);
                          },
                          file_error::kind::other},
        failing_operation{"stream_open_of_a_directory",
                          [](FileErrors& files, std::string& names) {
                            names = files.dir_.path();
                            return EveryFailure::open_stream(names, file_stream::mode::read_write);
                          },
                          file_error::kind::not_regular},
        failing_operation{"stream_read",
                          [](FileErrors& files, std::string& names) {
                            names = files.source_;
                            files.faults_.fail_every(file_op::read, "source", file_fault::io_error);
                            file_stream stream =
                                file_stream::open(names, file_stream::mode::read_only);
                            char byte = 0;
                            EXPECT_EQ(stream.read(&byte, 1), 0u);
                            return stream.error();
                          },
                          file_error::kind::other},
        failing_operation{"probe_below_a_missing_directory",
                          [](FileErrors& files, std::string& names) {
                            names = files.missing_ + path_separator + "probe";
                            return EveryFailure::probe(names);
                          },
                          file_error::kind::not_found},
        failing_operation{"probe_whose_look_at_the_file_fails",
                          [](FileErrors& files, std::string& names) {
                            names = files.existing_;
                            files.faults_.fail_every(file_op::query, "existing",
                                                     file_fault::io_error);
                            return EveryFailure::probe(names);
                          },
                          file_error::kind::other},
        failing_operation{"copy_of_a_missing_source",
                          [](FileErrors& files, std::string& names) {
                            names = files.missing_;
                            return EveryFailure::copy(names, files.copy_);
                          },
                          file_error::kind::not_found},
        failing_operation{"copy_onto_a_file_that_is_there",
                          [](FileErrors& files, std::string& names) {
                            names = files.existing_;
                            return EveryFailure::copy(files.source_, names);
                          },
                          file_error::kind::other},
        failing_operation{"copy_whose_read_of_the_source_fails",
                          [](FileErrors& files, std::string& names) {
                            names = files.source_;
                            files.faults_.fail_every(file_op::read, "source", file_fault::io_error);
                            return EveryFailure::copy(names, files.copy_);
                          },
                          file_error::kind::other},
        failing_operation{"copy_whose_write_fails_for_a_full_disk",
                          [](FileErrors& files, std::string& names) {
                            names = files.copy_;
                            files.faults_.fail_every(file_op::write, "copy", file_fault::disk_full);
                            return EveryFailure::copy(files.source_, names);
                          },
                          file_error::kind::other}),
    [](const testing::TestParamInfo<failing_operation>& each) { return each.param.name; });

TEST_F(FileErrors, TheRegularFileReaderMeetsTheSeamAtItsOpenAndItsReads) {
  std::string reason;
  faults_.fail_every(file_op::open, "source", file_fault::denied);
  EXPECT_FALSE(regular_file_reader::open(source_, reason).is_open());
  file_error denied;
  EXPECT_FALSE(file_stream::open(source_, file_stream::mode::read_only, &denied).is_open());
  EXPECT_EQ(reason, denied.text) << "the refusal in the system's words, as a stream gets it";

  faults_.reset();
  faults_.fail_every(file_op::read, "source", file_fault::io_error);
  regular_file_reader reader = regular_file_reader::open(source_, reason);
  ASSERT_TRUE(reader.is_open()) << reason;
  char bytes[4] = {};
  reason.clear();
  EXPECT_EQ(reader.read(bytes, sizeof bytes, reason), -1);
  EXPECT_FALSE(reason.empty());

  faults_.reset();
  EXPECT_EQ(reader.read(bytes, sizeof bytes, reason), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  const std::vector<test_support::file_event> log = faults_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].op, file_op::read);
  EXPECT_EQ(log[0].path, source_);
}

}  // namespace
}  // namespace velmora::platform
