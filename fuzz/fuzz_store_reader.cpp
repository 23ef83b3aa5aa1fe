// libFuzzer target for the store file reader: arbitrary bytes go through the
// header, the size test, the check and the decoder, in memory and through a
// load of a real file, and the records that come out go into an rclist whose
// indexes must agree with them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/store_format.h"
#include "store/store_load.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

namespace {

using velmora::store::index_kind;
using velmora::store::rclist;
using velmora::store::rclist_item;
using velmora::store::read_report;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

class bytes_input final : public velmora::store::byte_input {
 public:
  bytes_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(void* buffer, std::size_t count) override {
    const std::size_t given = count < size_ - at_ ? count : size_ - at_;
    if (given > 0) std::memcpy(buffer, data_ + at_, given);
    at_ += given;
    return given;
  }
  bool failed() const override { return false; }
  std::uint64_t size() override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Builds an rclist, checking what the reader announces against what it gives.
class list_sink final : public velmora::store::record_sink {
 public:
  explicit list_sink(std::size_t input_size) : input_size_(input_size) {}
  void begin() override { list.clear(); }
  void expect(std::size_t count) override {
    // A hostile count is capped by what the input can hold.
    require(count <= input_size_ / velmora::store::record_fixed_size + 1);
    expected = count;
    list.reserve(count);
  }
  void add(rclist_item&& r) override {
    require(list.size() < expected);
    list.append(std::move(r));
  }
  rclist list;
  std::size_t expected = 0;

 private:
  std::size_t input_size_;
};

// Every record is found under each of its keys, either itself or a later
// record that shares the key (a later append takes the entry over).
void check_indexes(const rclist& list) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    for (auto kind : {index_kind::by_primary_id, index_kind::by_secondary_id,
                      index_kind::by_path}) {
      const auto found = list.find(*it, kind);
      require(found != list.end());
      if (kind == index_kind::by_primary_id) require(found->primary_id == it->primary_id);
      if (kind == index_kind::by_secondary_id) require(found->secondary_id == it->secondary_id);
      if (kind == index_kind::by_path) require(found->path == it->path);
    }
  }
}

// What came out is written again and must read back as the same records.
void round_trip(const rclist& list) {
  const std::vector<std::uint8_t> image = velmora::store::encode_store(list);
  bytes_input input(image.data(), image.size());
  list_sink again(image.size());
  const read_report report = velmora::store::read_store(input, again);
  require(report.end == velmora::store::read_end::complete && again.list.size() == list.size());
  auto it = list.begin();
  for (const rclist_item& r : again.list) {
    require(r.path == it->path && r.primary_id == it->primary_id &&
            r.secondary_id == it->secondary_id && r.file_size == it->file_size &&
            r.status == it->status);
    ++it;
  }
}

read_report read_memory(const std::uint8_t* data, std::size_t size, list_sink& sink) {
  bytes_input input(data, size);
  const read_report report = velmora::store::read_store(input, sink);
  if (!velmora::store::records_usable(report)) {
    require(report.end != velmora::store::read_end::complete);
    sink.list.clear();
  }
  check_indexes(sink.list);
  return report;
}

// The input's body behind a header whose check passes, so that the decoder
// sees arbitrary bytes.
void read_with_passing_check(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::store;
  if (size < header_size) return;
  std::vector<std::uint8_t> image(data, data + size);
  const std::size_t body = size - header_size;
  encode_header(make_header(fcs16(fcs16_initial, image.data() + header_size, body),
                            static_cast<std::uint32_t>(body)),
                image.data());
  list_sink sink(size);
  const read_report report = read_memory(image.data(), image.size(), sink);
  require(report.check_ok);
  require(fcs16(fcs16_initial, image.data() + header_size, body) ==
          fcs16_bytewise(fcs16_initial, image.data() + header_size, body));
  round_trip(sink.list);
}

std::string temporary_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz_store_reader." +
         std::to_string(velmora::platform::process_id()) + ".dat";
}

// A load of a file holding exactly these bytes keeps what the memory read did.
void load_from_file(const std::uint8_t* data, std::size_t size, const read_report& memory,
                    std::size_t memory_records) {
  static const std::string path = temporary_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return;
  list_sink sink(size);
  const velmora::store::load_result loaded = velmora::store::load_store(path, sink);
  require(loaded.report.end == memory.end);
  require(sink.list.size() == (velmora::store::keeps_records(loaded) ? memory_records : 0));
  check_indexes(sink.list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  list_sink sink(size);
  const read_report report = read_memory(data, size, sink);
  read_with_passing_check(data, size);
  load_from_file(data, size, report, sink.list.size());
  return 0;
}
