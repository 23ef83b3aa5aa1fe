#include "store/store_save.h"

#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

#include "platform/file_stream.h"
#include "platform/platform.h"
#include "store/store_location.h"
#include "store/store_writer.h"

namespace velmora::store {

namespace {

using platform::file_error;
using platform::file_stream;

// Names are random, so none collides with a leftover; a taken one is skipped.
constexpr int name_tries = 4;

std::uint64_t fresh_number() {
  try {
    std::random_device device;
    return std::uint64_t{device()} << 32 ^ device();
  } catch (...) {
    // No entropy source: the clock still tells this save from earlier ones.
    return platform::current_file_time();
  }
}

std::string temporary_path(const std::string& store) {
  char number[17];
  std::snprintf(number, sizeof number, "%016llx",
                static_cast<unsigned long long>(fresh_number()));
  return store + '.' + std::to_string(platform::process_id()) + '.' + number + temporary_suffix;
}

std::string in_directory(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + platform::path_separator + name;
}

// The process id in "<pid>.<number>", or false when the text is not one.
bool writer_of(const std::string& middle, std::uint32_t& pid) {
  const std::string::size_type dot = middle.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 10) return false;
  std::uint64_t value = 0;
  for (std::string::size_type i = 0; i < dot; ++i) {
    if (middle[i] < '0' || middle[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(middle[i] - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  pid = static_cast<std::uint32_t>(value);
  return true;
}

std::string aside_suffix() { return std::string(temporary_suffix) + platform::replaced_aside_suffix; }

// The files beside `store` named "<store>.<pid>.<random><suffix>", with the
// pid of the process that made each.
struct saver_file {
  std::string path;
  std::uint32_t writer;
};
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files beside `store` named "<store>.<pid>.<random>" followed by one of
// `suffixes`, from one look at the directory.
std::vector<saver_file> saver_files(const std::string& store,
                                    std::initializer_list<std::string> suffixes) {
  std::vector<saver_file> files;
  const std::string directory = directory_of(store);
  const std::string prefix = file_name_of(store) + '.';
  for (const std::string& name :
       platform::directory_entries(directory.empty() ? "." : directory, prefix, "")) {
    for (const std::string& suffix : suffixes) {
      if (!ends_with(name, suffix) || name.size() < prefix.size() + suffix.size()) continue;
      const std::string middle =
          name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      std::uint32_t pid = 0;
      if (writer_of(middle, pid)) files.push_back({in_directory(directory, name), pid});
      break;
    }
  }
  return files;
}

// Removes what savers that died left behind: temporary files made before
// they could replace the store, and old stores still aside after a replace
// that was done. A file that a live process writes stays.
void sweep_leftovers(const std::string& store) {
  for (const saver_file& file : saver_files(store, {temporary_suffix, aside_suffix()}))
    platform::remove_if_abandoned(file.path, file.writer);
}

class stream_output final : public image_output {
 public:
  explicit stream_output(platform::file_stream& file) : file_(file) {}
  bool put(const std::uint8_t* bytes, std::size_t count) override {
    return file_.write(bytes, count) == count;
  }
  bool put_header(const std::uint8_t* header) override {
    return file_.seek(0) && file_.write(header, header_size) == header_size;
  }

 private:
  platform::file_stream& file_;
};

// The image of `records` into an open stream from its start, then a flush
// with commit. False when a write, a seek or the commit failed.
bool write_store_streamed(platform::file_stream& file, record_pieces& records,
                          std::array<std::uint8_t, header_size>& header) {
  stream_output out(file);
  const bool written = file.seek(0) && write_store_image(out, records, header);
  return file.flush_commit() && written;
}

save_result failure(save_outcome outcome, const file_error& error) {
  save_result result;
  result.outcome = outcome;
  result.error = error;
  return result;
}

save_result write_in_place(file_stream& store, record_pieces& records) {
  save_result result;
  result.in_place = true;
  const std::uint64_t size = encoded_store_size(records.count(), records.path_bytes());
  // Room first: when the disk or a size limit refuses it, the old bytes are
  // still all there.
  const bool written = store.reserve(size) && write_store_streamed(store, records, result.header) &&
                       store.truncate(size) && store.flush_commit();
  if (!written || !store.close()) {
    result.outcome = save_outcome::failed;
    result.error = store.error();
    return result;
  }
  result.outcome = save_outcome::saved;
  return result;
}

save_outcome replace_with(const std::string& temporary, const std::string& store,
                          replace_step replace) {
  for (int attempt = 0; attempt < replace_tries; ++attempt) {
    if (attempt > 0) platform::sleep_milliseconds(replace_pause_ms);
    switch (replace(temporary, store)) {
      case platform::replace_result::replaced: return save_outcome::saved;
      case platform::replace_result::not_durable: return save_outcome::not_durable;
      case platform::replace_result::refused: break;
    }
  }
  return save_outcome::failed;
}

}  // namespace

bool restore_replaced_store(const std::string& path) {
  const std::string store = platform::resolve_links(path);
  if (platform::disk_file_size(store) != platform::no_file_size) return false;
  std::string newest;
  std::uint64_t newest_time = 0;
  for (const saver_file& file : saver_files(store, {aside_suffix()})) {
    // A live saver is between its two renames: it puts the file back itself.
    if (file.writer != platform::process_id() && platform::process_is_running(file.writer)) continue;
    platform::file_attributes aside;
    if (!platform::query_file_attributes(file.path, aside)) continue;
    if (newest.empty() || aside.write_time > newest_time) {
      newest = file.path;
      newest_time = aside.write_time;
    }
  }
  return !newest.empty() && platform::move_if_absent(newest, store);
}

save_result save_store(const std::string& path, record_pieces& records, const save_options& options) {
  const std::string store = platform::resolve_links(path);
  restore_replaced_store(store);

  // The store as this process could rewrite it in place: when it may not,
  // it may not be replaced either.
  file_error why;
  file_stream existing = file_stream::open(store, file_stream::mode::read_write, &why);
  const bool present = existing.is_open();
  if (!present && why.what != file_error::kind::not_found) {
    return failure(why.what == file_error::kind::other ? save_outcome::failed : save_outcome::refused,
                   why);
  }

  if (options.remove_leftovers) sweep_leftovers(store);
  if (present && options.keep_damaged_copy &&
      !platform::keep_copy(store, store + damaged_copy_suffix)) {
    file_error copy_error;
    copy_error.what = file_error::kind::other;
    copy_error.text = "cannot keep a copy of the damaged store";
    return failure(save_outcome::failed, copy_error);
  }

  std::string temporary;
  file_stream file;
  for (int n = 0; n < name_tries && !file.is_open(); ++n) {
    temporary = temporary_path(store);
    file = file_stream::open(temporary, file_stream::mode::create_new_commit, &why);
  }
  if (!file.is_open()) {
    // A directory that this process may not write is a lasting reason; any
    // other failure would pass, and the rewrite in place is no place to try.
    if (present && why.what == file_error::kind::denied) return write_in_place(existing, records);
    return failure(save_outcome::failed, why);
  }
  if (present && !file.adopt_access(store)) {
    // A replacement owned by this process would take the store away from
    // its owner: the rewrite in place keeps it theirs.
    file.close();
    platform::remove_file(temporary);
    return write_in_place(existing, records);
  }

  save_result result;
  bool written = write_store_streamed(file, records, result.header);
  written = file.close() && written;
  if (!written) {
    result.error = file.error();
    platform::remove_file(temporary);
    result.outcome = save_outcome::failed;
    return result;
  }
  existing.close();
  result.outcome = replace_with(temporary, store, options.replace);
  if (result.outcome == save_outcome::failed) {
    platform::remove_file(temporary);
    result.error.what = file_error::kind::other;
    result.error.text = "the replace of the store was refused";
  }
  return result;
}

save_result save_store(const std::string& path, const rclist& records, const save_options& options) {
  list_pieces pieces(records);
  return save_store(path, pieces, options);
}

}  // namespace velmora::store
