#include "store/store_save.h"

#include <optional>
#include <utility>

#include "platform/file_stream.h"
#include "platform/platform.h"
#include "store/store_writer.h"

namespace velmora::store {

namespace {

using platform::file_error;
using platform::file_stream;

// Names are unique, so none collides with a leftover; a taken one is skipped.
constexpr int name_tries = 4;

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
    if (attempt > 0) platform::sleep_milliseconds(replace_pause_ms(attempt));
    switch (replace(temporary, store)) {
      case platform::replace_result::replaced: return save_outcome::saved;
      case platform::replace_result::not_durable: return save_outcome::not_durable;
      case platform::replace_result::refused: break;
    }
  }
  return save_outcome::failed;
}

}  // namespace

save_result save_store(const std::string& path, record_pieces& records, const save_options& options) {
  file_error why;
  const std::optional<std::string> resolved = platform::resolve_links(path, &why);
  if (!resolved) return failure(save_outcome::refused, why);
  const std::string& store = *resolved;
  save_token token = new_save_token();
  platform::save_mark mark = platform::save_mark::make(token.text());
  if (restore_replaced_store(store) == aside_state::pending) {
    why.what = file_error::kind::other;
    why.text = "the store lies aside after another process's replace, which is not done";
    return failure(save_outcome::failed, why);
  }

  // The store as this process could rewrite it in place: when it may not,
  // it may not be replaced either.
  file_stream existing = file_stream::open(store, file_stream::mode::read_write, &why);
  const bool present = existing.is_open();
  if (!present && why.what != file_error::kind::not_found) {
    return failure(why.what == file_error::kind::other ? save_outcome::failed : save_outcome::refused,
                   why);
  }

  if (options.remove_leftovers) sweep_leftovers(store);
  std::string damaged_copy;
  if (present && options.keep_damaged_copy) {
    std::optional<std::string> kept = keep_damaged_copy(store, token, why);
    if (!kept) {
      why.text = "cannot keep a copy of the damaged store" + (why.text.empty() ? "" : ": " + why.text);
      return failure(save_outcome::failed, why);
    }
    damaged_copy = std::move(*kept);
  }

  std::string temporary;
  file_stream file;
  for (int n = 0; n < name_tries && !file.is_open(); ++n) {
    if (n > 0) {
      token = new_save_token();
      mark = platform::save_mark::make(token.text());
    }
    temporary = temporary_path(store, token);
    file = file_stream::open(temporary, file_stream::mode::create_new_commit, &why);
  }
  if (!file.is_open()) {
    // A directory that this process may not write is a lasting reason; any
    // other failure would pass, and the rewrite in place is no place to try.
    if (!present || why.what != file_error::kind::denied) return failure(save_outcome::failed, why);
    save_result in_place = write_in_place(existing, records);
    in_place.damaged_copy = std::move(damaged_copy);
    return in_place;
  }
  if (present && !file.adopt_access(store)) {
    // A replacement owned by this process would take the store away from
    // its owner: the rewrite in place keeps it theirs.
    file.close();
    platform::remove_file(temporary);
    save_result in_place = write_in_place(existing, records);
    in_place.damaged_copy = std::move(damaged_copy);
    return in_place;
  }

  save_result result;
  result.damaged_copy = std::move(damaged_copy);
  bool written = write_store_streamed(file, records, result.header);
  written = file.close() && written;
  if (!written) {
    result.error = file.error();
    platform::remove_file(temporary);
    result.outcome = save_outcome::failed;
    return result;
  }
  existing.close();
  // The mark is still held: between the close and the replace, nothing but
  // the mark tells a sweep that this file is wanted.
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
