// libFuzzer target for the store file reader: arbitrary bytes go through the
// header, the size test, the check and the decoder in memory, and once more
// behind a header whose check passes; the records that come out go into an
// rclist whose indexes must agree with them, and are written and read back.
// A small share of the inputs is also written to a real file and loaded from
// it, which takes several times as long as the rest. The custom mutator gives
// most mutated inputs a passing check, so that most reach the decoder and
// their records count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/passing_check.h"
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
using velmora::store::read_end;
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
// The sinks live for the whole run: making an rclist draws its hash keys from
// std::random_device, far too slow to do for every read.
class list_sink final : public velmora::store::record_sink {
 public:
  // An emptied sink for a read of an input of `input_size` bytes: `first` for
  // the input as it came, `second` for the other read of the same input (of its
  // copy with a passing check, or of the file).
  static list_sink& first(std::size_t input_size) { return prepared(0, input_size); }
  static list_sink& second(std::size_t input_size) { return prepared(1, input_size); }
  // Empties both, so that an input leaves nothing allocated: libFuzzer runs an
  // input again to look for a leak when it allocated more than it freed.
  static void empty_both() {
    for (std::size_t which = 0; which < 2; ++which) sinks()[which].list.clear();
  }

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
  list_sink() = default;
  static list_sink* sinks() {
    static list_sink both[2];
    return both;
  }
  static list_sink& prepared(std::size_t which, std::size_t input_size) {
    list_sink& sink = sinks()[which];
    sink.list.clear();
    sink.expected = 0;
    sink.input_size_ = input_size;
    return sink;
  }
  std::size_t input_size_ = 0;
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

// Keeps what the reader gives, in order, with no indexes to build.
class vector_sink final : public velmora::store::record_sink {
 public:
  void begin() override { records.clear(); }
  void expect(std::size_t count) override { records.reserve(count); }
  void add(rclist_item&& r) override { records.push_back(std::move(r)); }
  std::vector<rclist_item> records;
};

// What came out is written again and must read back as the same records.
void round_trip(const rclist& list) {
  const std::vector<std::uint8_t> image = velmora::store::encode_store(list);
  bytes_input input(image.data(), image.size());
  vector_sink again;
  const read_report report = velmora::store::read_store(input, again);
  require(report.end == velmora::store::read_end::complete && again.records.size() == list.size());
  auto it = list.begin();
  for (const rclist_item& r : again.records) {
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

// Whether the image's check passes over all of it after the header: then it
// is the image that read_with_passing_check would make of it.
bool passes_whole(const read_report& report, std::size_t size) {
  return report.check_ok && report.header &&
         report.header->body_length == size - velmora::store::header_size;
}

// The fast checksum agrees with the reference over the body.
void check_fcs(const std::uint8_t* image, std::size_t size) {
  using namespace velmora::store;
  const std::size_t body = size - header_size;
  require(fcs16(fcs16_initial, image + header_size, body) ==
          fcs16_bytewise(fcs16_initial, image + header_size, body));
}

// The input's body behind a header whose check passes, so that the decoder
// sees arbitrary bytes.
void read_with_passing_check(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::store;
  if (size < header_size) return;
  std::vector<std::uint8_t> image(data, data + size);
  velmora::fuzz::pass_check(image.data(), image.size(),
                            static_cast<std::uint32_t>(size - header_size));
  list_sink& sink = list_sink::second(size);
  const read_report report = read_memory(image.data(), image.size(), sink);
  if (report.end == read_end::body_too_long) {
    // More bytes than the count's records could take: damage, whatever the
    // check would say, and the reader stops before the rest of them.
    require(report.record_count &&
            body_overfills_count(size - header_size, *report.record_count));
    require(!report.computed_check && sink.list.size() == 0);
    return;
  }
  require(passes_whole(report, size));
  check_fcs(image.data(), size);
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
  list_sink& sink = list_sink::second(size);
  const velmora::store::load_result loaded = velmora::store::load_store(path, sink);
  require(loaded.report.end == memory.end);
  require(sink.list.size() == (velmora::store::keeps_records(loaded) ? memory_records : 0));
  check_indexes(sink.list);
}

// Whether this input also goes through a real file: about one in 64, chosen by
// its bytes so that a crash replays from the input alone. The check that the
// reader computed over the body serves as their hash (with the length, as
// every empty body has the same check), rather than another pass over them.
bool through_a_file(const read_report& report, std::size_t size) {
  const std::size_t pick = report.computed_check ? *report.computed_check + size : size;
  return pick % 64 == 0;
}

// With FUZZ_STATS set, how the reads of the inputs as they came ended,
// printed at exit: the share whose check passed, so that their decoded
// records count, shows whether the custom mutator does its work.
struct read_tally {
  unsigned long long inputs = 0, check_passed = 0, check_failed = 0, through_file = 0;

  void count(const read_report& report, bool file) {
    ++inputs;
    if (report.check_ok) ++check_passed;
    if (report.end == read_end::check_failed) ++check_failed;
    if (file) ++through_file;
  }
  ~read_tally() {
    if (inputs == 0) return;
    std::fprintf(stderr,
                 "fuzz_store_reader: %llu inputs: the check passed for %llu and failed for %llu "
                 "(the others were too short for it); %llu went through a file\n",
                 inputs, check_passed, check_failed, through_file);
  }
};

read_tally* tally() {
  static read_tally counts;
  static read_tally* const enabled = std::getenv("FUZZ_STATS") != nullptr ? &counts : nullptr;
  return enabled;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return velmora::fuzz::mostly_pass_check(data, LLVMFuzzerMutate(data, size, max_size), seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  list_sink& sink = list_sink::first(size);
  const read_report report = read_memory(data, size, sink);
  if (passes_whole(report, size)) {
    // Most inputs of the custom mutator: no second read needed.
    check_fcs(data, size);
    round_trip(sink.list);
  } else {
    read_with_passing_check(data, size);
  }
  const bool file = through_a_file(report, size);
  if (file) load_from_file(data, size, report, sink.list.size());
  if (read_tally* counts = tally()) counts->count(report, file);
  list_sink::empty_both();
  return 0;
}
