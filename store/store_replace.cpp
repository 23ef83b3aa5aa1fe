#include "store/store_replace.h"

#include "platform/platform.h"
#include "store/store_stream_writer.h"

namespace velmora::store {

namespace {

// Another process may have died holding the same name (process ids are
// reused), so a name that is taken is skipped rather than overwritten.
constexpr int name_tries = 4;

std::string temporary_path(const std::string& store_path, std::uint32_t number) {
  return store_path + '.' + std::to_string(platform::process_id()) + '.' +
         std::to_string(number) + ".tmp";
}

}  // namespace

replace_outcome replace_store_file(const std::string& store_path, const rclist& records,
                                   std::uint32_t& counter, replace_function replace,
                                   std::array<std::uint8_t, header_size>& header) {
  std::string temp;
  platform::file_stream file;
  for (int n = 0; n < name_tries && !file.is_open(); ++n) {
    temp = temporary_path(store_path, counter++);
    file = platform::file_stream::open(temp, platform::file_stream::mode::create_new_commit);
  }
  if (!file.is_open()) return replace_outcome::no_temporary;

  bool written = write_store_streamed(file, records, header);
  written = file.close() && written;
  if (!written) {
    platform::remove_file(temp);
    return replace_outcome::write_failed;
  }

  for (int attempt = 0; attempt < replace_tries; ++attempt) {
    if (attempt > 0) platform::sleep_milliseconds(replace_pause_ms);
    if (replace(temp, store_path)) return replace_outcome::replaced;
  }
  platform::remove_file(temp);
  return replace_outcome::refused;
}

}  // namespace velmora::store
