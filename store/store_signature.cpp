#include "store/store_signature.h"

#include <algorithm>

namespace velmora::store {

std::optional<std::size_t> read_store_head(const std::string& path,
                                           std::array<std::uint8_t, header_size>& out) {
  platform::file_stream file =
      platform::file_stream::open(path, platform::file_stream::mode::read_only);
  if (!file.is_open()) return std::nullopt;
  return file.read(out.data(), out.size());
}

bool lies_settled_before(std::uint64_t written, std::uint64_t later) {
  return written < later && later - written >= settled_write_age;
}

bool is_settled(const store_signature& remembered) {
  return remembered.age_trusted &&
         lies_settled_before(remembered.attributes.write_time, remembered.looked_at);
}

bool is_unchanged(const store_signature& remembered, const platform::file_attributes& now,
                  const std::string& path) {
  if (!remembered.known) return false;
  if (!platform::same_attributes(now, remembered.attributes)) return false;
  if (is_settled(remembered)) return true;
  // A file shorter than a header loads as an empty list whatever it holds.
  if (now.size < header_size) return true;
  std::array<std::uint8_t, header_size> head{};
  const std::optional<std::size_t> length = read_store_head(path, head);
  if (length != remembered.header_length) return false;
  const std::size_t compared = length.value_or(0);
  return std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(compared),
                    remembered.header.begin());
}

}  // namespace velmora::store
