// libFuzzer target for the store file reader: arbitrary bytes go through the
// header, the size test, the check and the decoder, in memory and through
// read_store on a real file, and the records that come out go into an rclist
// whose indexes must agree with them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/store_file.h"
#include "store/store_format.h"

namespace {

using velmora::store::decode_end;
using velmora::store::decode_records;
using velmora::store::index_kind;
using velmora::store::rclist;
using velmora::store::rclist_item;
using velmora::store::read_end;
using velmora::store::read_store;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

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

// Decodes the body as if its check had passed, so the decoder sees arbitrary
// bytes; re-encoding what came out must decode to the same records.
void decode_unchecked(const std::uint8_t* body, std::size_t length) {
  rclist list;
  list.reserve(velmora::store::body_record_capacity(length));
  decode_records(body, length, [&](rclist_item&& r) { list.append(std::move(r)); });
  check_indexes(list);

  const std::vector<std::uint8_t> image = velmora::store::encode_store(list);
  std::size_t n = 0;
  auto it = list.begin();
  const decode_end end = decode_records(
      image.data() + velmora::store::header_size, image.size() - velmora::store::header_size,
      [&](rclist_item&& r) {
        require(it != list.end());
        require(r.path == it->path && r.primary_id == it->primary_id &&
                r.secondary_id == it->secondary_id && r.file_size == it->file_size &&
                r.status == it->status);
        ++it;
        ++n;
      });
  require(end == decode_end::complete && n == list.size());

  // Erase by every key of every record: afterwards no index holds anything,
  // and what is left are records that later ones shadowed under every key.
  const std::vector<rclist_item> keys(list.begin(), list.end());
  for (const rclist_item& key : keys) {
    for (int kind = 0; kind < 3; ++kind) {
      while (list.erase(key, static_cast<index_kind>(kind))) {
      }
    }
  }
  for (const rclist_item& left : list) {
    for (int kind = 0; kind < 3; ++kind)
      require(list.find(left, static_cast<index_kind>(kind)) == list.end());
  }
  list.clear();
  require(list.empty());
}

std::string temporary_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz_store_reader." +
         std::to_string(velmora::platform::process_id()) + ".dat";
}

// The reader's own steps on a file holding exactly these bytes.
void read_from_file(const std::uint8_t* data, std::size_t size, std::size_t memory_records,
                    bool memory_check_ok) {
  static const std::string path = temporary_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return;
  auto file = velmora::platform::file_stream::open(path,
                                                   velmora::platform::file_stream::mode::read_write);
  if (!file.is_open()) return;
  rclist list;
  std::size_t reserved = 0;
  const read_end end = read_store(
      file, [&](std::size_t n) { reserved = n; list.reserve(n); },
      [&](rclist_item&& r) { list.append(std::move(r)); });
  require(reserved <= size / velmora::store::record_fixed_size + 1);
  require(list.size() <= reserved);
  if (end == read_end::check_failed || end == read_end::short_body ||
      end == read_end::short_header) {
    require(list.empty());
  }
  require(list.size() == (memory_check_ok ? memory_records : 0));
  check_indexes(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::store;
  std::size_t loaded = 0;
  bool check_ok = false;
  if (size >= header_size) {
    const store_header header = decode_header(data);
    const std::size_t available = size - header_size;
    const std::uint8_t* body = data + header_size;
    if (header.body_length <= available) {
      const std::size_t length = header.body_length;
      check_ok = check_passes(header.check, fcs16(fcs16_initial, body, length));
      require(fcs16(fcs16_initial, body, length) == fcs16_bytewise(fcs16_initial, body, length));
      if (check_ok) decode_records(body, length, [&](rclist_item&&) { ++loaded; });
      decode_unchecked(body, length);
    }
    // Whatever the header says, decoding what the input holds stays in bounds.
    decode_unchecked(body, available);
  }
  read_from_file(data, size, loaded, check_ok);
  return 0;
}
