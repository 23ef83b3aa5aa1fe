// The buffered file streams in each mode.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

using mode = file_stream::mode;
using test_support::read_file;
using test_support::write_file;

class FileStreamTest : public testing::Test {
 protected:
  std::string read_all(file_stream& stream, std::size_t max = 64) {
    std::string bytes(max, '\0');
    bytes.resize(stream.read(bytes.data(), bytes.size()));
    return bytes;
  }

  test_support::temp_dir dir_;
  const std::string path_ = dir_.file("stream");
};

TEST_F(FileStreamTest, CreateCommitTruncatesAndWrites) {
  ASSERT_TRUE(write_file(path_, "previous content"));
  file_stream stream = file_stream::open(path_, mode::create_commit);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(stream.size(), 0u);
  EXPECT_EQ(stream.write("abc", 3), 3u);
  EXPECT_TRUE(stream.flush_commit());
  EXPECT_EQ(read_file(path_), "abc") << "committed bytes are in the file";
  EXPECT_TRUE(stream.close());
  EXPECT_FALSE(stream.is_open());
}

TEST_F(FileStreamTest, CreateCommitMakesAMissingFile) {
  file_stream stream = file_stream::open(path_, mode::create_commit);
  ASSERT_TRUE(stream.is_open());
  EXPECT_TRUE(stream.close());
  EXPECT_TRUE(test_support::file_exists(path_));
}

TEST_F(FileStreamTest, CreateNewRefusesAnExistingFile) {
  ASSERT_TRUE(write_file(path_, "keep me"));
  EXPECT_FALSE(file_stream::open(path_, mode::create_new_commit).is_open());
  EXPECT_EQ(read_file(path_), "keep me");
}

TEST_F(FileStreamTest, CreateNewMakesAFileToReadAndWrite) {
  file_stream stream = file_stream::open(path_, mode::create_new_commit);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(stream.write("fresh", 5), 5u);
  EXPECT_TRUE(stream.seek(0));
  EXPECT_EQ(read_all(stream), "fresh");
  EXPECT_TRUE(stream.flush_commit());
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(read_file(path_), "fresh");
}

TEST_F(FileStreamTest, ExistingFileModesNeedAFile) {
  EXPECT_FALSE(file_stream::open(path_, mode::read_write).is_open());
  EXPECT_FALSE(file_stream::open(path_, mode::read_only).is_open());
  EXPECT_FALSE(test_support::file_exists(path_)) << "neither mode creates";
}

TEST_F(FileStreamTest, ReadWriteChangesBytesInPlace) {
  ASSERT_TRUE(write_file(path_, "0123456789"));
  file_stream stream = file_stream::open(path_, mode::read_write);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(stream.size(), 10u);
  EXPECT_TRUE(stream.seek(4));
  EXPECT_EQ(stream.write("ab", 2), 2u);
  EXPECT_TRUE(stream.flush_commit());
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(read_file(path_), "0123ab6789");
}

TEST_F(FileStreamTest, ReadsAndWritesMayFollowEachOtherWithoutASeek) {
  ASSERT_TRUE(write_file(path_, "0123456789"));
  file_stream stream = file_stream::open(path_, mode::read_write);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(read_all(stream, 3), "012");
  EXPECT_EQ(stream.write("XY", 2), 2u);
  EXPECT_EQ(read_all(stream, 2), "56");
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(read_file(path_), "012XY56789");
}

TEST_F(FileStreamTest, SizeCountsUnflushedWrites) {
  file_stream stream = file_stream::open(path_, mode::create_commit);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(stream.write("0123456789", 10), 10u);
  EXPECT_EQ(stream.size(), 10u);
  EXPECT_TRUE(stream.seek(2));
  EXPECT_EQ(read_all(stream, 3), "234");
  EXPECT_TRUE(stream.seek(20));
  EXPECT_EQ(read_all(stream), "") << "nothing to read past the end";
}

TEST_F(FileStreamTest, ReadOnlyReadsAndRefusesWrites) {
  ASSERT_TRUE(write_file(path_, "content"));
  file_stream stream = file_stream::open(path_, mode::read_only);
  ASSERT_TRUE(stream.is_open());
  EXPECT_EQ(read_all(stream), "content");
  EXPECT_TRUE(stream.seek(0));
  EXPECT_EQ(stream.write("x", 1), 0u);
  stream.close();
  EXPECT_EQ(read_file(path_), "content");
}

TEST_F(FileStreamTest, ClosedStreamRefusesEverything) {
  file_stream stream;
  char byte = 0;
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.read(&byte, 1), 0u);
  EXPECT_EQ(stream.write(&byte, 1), 0u);
  EXPECT_FALSE(stream.seek(0));
  EXPECT_EQ(stream.size(), no_file_size);
  EXPECT_FALSE(stream.flush_commit());
  EXPECT_TRUE(stream.close());
}

TEST_F(FileStreamTest, MovingHandsOverTheOpenFile) {
  ASSERT_TRUE(write_file(path_, "moved"));
  file_stream first = file_stream::open(path_, mode::read_only);
  file_stream second = std::move(first);
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(read_all(second), "moved");
  first = std::move(second);
  EXPECT_EQ(first.size(), 5u);
}

TEST_F(FileStreamTest, MovingKeepsWhyItFailed) {
  ASSERT_TRUE(write_file(path_, "moved"));
  file_stream first = file_stream::open(path_, mode::read_only);
  EXPECT_EQ(first.write("x", 1), 0u);
  ASSERT_TRUE(first.failed());
  const file_error why = first.error();
  ASSERT_FALSE(why.text.empty());
  file_stream second = std::move(first);
  EXPECT_TRUE(second.failed());
  EXPECT_EQ(second.error().what, why.what);
  EXPECT_EQ(second.error().text, why.text);
}

}  // namespace
}  // namespace velmora::platform
