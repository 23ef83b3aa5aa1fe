// How far the reader got with the bytes, kept apart from what the check and
// decoding made of them: so that no reader of the report has to work it out
// from how the whole read ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_types.h"
#include "store/store_reader.h"
#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"

namespace velmora::store {
namespace {

using test_bytes::bytes;

// The bytes of `held`, from an input that says it holds `claimed`: a file
// that shrank after its size was taken, or one whose size is not known.
class shrinking_input final : public byte_input {
 public:
  shrinking_input(const bytes& held, std::uint64_t claimed) : inner_(held), claimed_(claimed) {}
  std::size_t read(void* buffer, std::size_t count) override { return inner_.read(buffer, count); }
  bool failed() const override { return inner_.failed(); }
  std::uint64_t size() override { return claimed_; }

 private:
  test_bytes::memory_input inner_;
  std::uint64_t claimed_;
};

read_report read_from(byte_input& input) {
  test_bytes::collected got;
  test_bytes::collecting_sink sink(got);
  return read_store(input, sink);
}

TEST(ReadStage, SaysHowFarTheBytesWereReadWhateverTheCheckSays) {
  test_bytes::record_bytes record;
  record.path = "C:\\a";
  const bytes whole = test_bytes::image_of({record});
  bytes failing_check = whole;
  failing_check[0] ^= 1;
  const bytes short_body(whole.begin(), whole.end() - 3);
  struct {
    const char* name;
    bytes content;
    std::uint64_t claimed;
    std::size_t fail_at;
    read_stage stage;
    read_end end;
  } const cases[] = {
      {"whole", whole, whole.size(), SIZE_MAX, read_stage::complete, read_end::complete},
      {"check fails", failing_check, whole.size(), SIZE_MAX, read_stage::complete,
       read_end::check_failed},
      {"5 bytes", bytes(whole.begin(), whole.begin() + 5), 5, SIZE_MAX, read_stage::short_header,
       read_end::short_header},
      {"body cut", short_body, short_body.size(), SIZE_MAX, read_stage::short_body,
       read_end::short_body},
      {"shrank while read", short_body, whole.size(), SIZE_MAX, read_stage::body_ended,
       read_end::short_body},
      // Without its size a file is bounded by nothing: not read, never short.
      {"size unknown", whole, platform::no_file_size, SIZE_MAX, read_stage::read_failed,
       read_end::read_failed},
      {"read error in the body", whole, whole.size(), 12, read_stage::read_failed,
       read_end::read_failed},
      {"read error in the header", whole, whole.size(), 3, read_stage::read_failed,
       read_end::read_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read_report report;
    if (c.fail_at != SIZE_MAX) {
      test_bytes::memory_input input(c.content, c.fail_at);
      report = read_from(input);
    } else {
      shrinking_input input(c.content, c.claimed);
      report = read_from(input);
    }
    EXPECT_EQ(report.reading, c.stage);
    EXPECT_EQ(report.end, c.end);
  }
}

}  // namespace
}  // namespace velmora::store
