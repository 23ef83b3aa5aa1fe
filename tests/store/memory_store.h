// The store reader over bytes in memory, for tests of the format: an input
// that can be told to fail, and a sink that keeps what it gets.
#ifndef VELMORA_TESTS_STORE_MEMORY_STORE_H
#define VELMORA_TESTS_STORE_MEMORY_STORE_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_types.h"
#include "store/store_reader.h"

namespace velmora::store::test_bytes {

// Gives `bytes` in order; from byte `fail_at` on, every read fails.
class memory_input final : public byte_input {
 public:
  explicit memory_input(const std::vector<std::uint8_t>& bytes,
                        std::size_t fail_at = static_cast<std::size_t>(-1))
      : bytes_(bytes), fail_at_(fail_at) {}

  std::size_t read(void* buffer, std::size_t count) override {
    std::size_t given = 0;
    while (given < count && at_ < bytes_.size()) {
      if (at_ >= fail_at_) {
        failed_ = true;
        break;
      }
      static_cast<std::uint8_t*>(buffer)[given++] = bytes_[at_++];
    }
    return given;
  }
  bool failed() const override { return failed_; }
  std::uint64_t size() override { return bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t fail_at_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

struct collected {
  read_report report;
  std::vector<rclist_item> records;
  std::optional<std::size_t> expected;  // what the reader announced, if it did
  int begins = 0;
};

class collecting_sink final : public record_sink {
 public:
  explicit collecting_sink(collected& out) : out_(out) {}
  void begin() override {
    ++out_.begins;
    out_.records.clear();
  }
  void expect(std::size_t count) override { out_.expected = count; }
  void add(rclist_item&& record) override { out_.records.push_back(std::move(record)); }

 private:
  collected& out_;
};

// Reads `image` and keeps only what a load would keep (see records_usable).
inline collected read_image(const std::vector<std::uint8_t>& image,
                            std::size_t fail_at = static_cast<std::size_t>(-1)) {
  collected out;
  memory_input input(image, fail_at);
  collecting_sink sink(out);
  out.report = read_store(input, sink);
  if (!records_usable(out.report)) out.records.clear();
  return out;
}

}  // namespace velmora::store::test_bytes

#endif  // VELMORA_TESTS_STORE_MEMORY_STORE_H
