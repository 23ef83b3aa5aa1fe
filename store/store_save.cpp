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

// One save of the store at `store` (its links already followed), step by
// step, in the order that keeps the store whole. A step that can end the save
// gives its result; the steps share the last reason that the system gave
// (`why_`). The token's mark is made before the first file of the save and,
// declared before the files, outlives them.
class save_run {
 public:
  save_run(std::string store, const file_error& why, record_pieces& records,
           const save_options& options)
      : store_(std::move(store)), why_(why), records_(records), options_(options) {}

  save_result run() {
    if (std::optional<save_result> ended = prepare()) return std::move(*ended);
    if (!make_temporary()) return without_temporary();
    if (present_ && !temporary_.adopt_access(store_)) return in_place_keeping_owner();
    return write_and_replace();
  }

 private:
  std::optional<save_result> prepare();
  bool open_existing();
  bool keep_damaged();
  bool make_temporary();
  save_result without_temporary();
  save_result in_place_keeping_owner();
  save_result in_place();
  save_result write_and_replace();
  bool write_temporary(save_result& result);

  const std::string store_;
  file_error why_;
  record_pieces& records_;
  const save_options& options_;
  save_token token_ = new_save_token();
  platform::save_mark mark_ = platform::save_mark::make(token_.text());
  file_stream existing_;  // the store as this process could rewrite it in place
  bool present_ = false;  // the store is there, and open in existing_
  std::string damaged_copy_;
  std::string temporary_path_;
  file_stream temporary_;
};

// The steps before the temporary file: the store put back where another
// process's replace left it aside, the store opened, the leftovers swept and
// a damaged store's copy kept. A result when one of them ends the save.
std::optional<save_result> save_run::prepare() {
  if (restore_replaced_store(store_) == aside_state::pending) {
    why_.what = file_error::kind::other;
    why_.text = "the store lies aside after another process's replace, which is not done";
    return failure(save_outcome::failed, why_);
  }
  if (!open_existing()) {
    return failure(
        why_.what == file_error::kind::other ? save_outcome::failed : save_outcome::refused, why_);
  }
  if (options_.remove_leftovers) sweep_leftovers(store_);
  if (present_ && options_.keep_damaged_copy && !keep_damaged()) {
    return failure(save_outcome::failed, why_);
  }
  return std::nullopt;
}

// The store as this process could rewrite it in place: when it may not, it
// may not be replaced either. A store that is not there is no refusal.
bool save_run::open_existing() {
  existing_ = file_stream::open(store_, file_stream::mode::read_write, &why_);
  present_ = existing_.is_open();
  return present_ || why_.what == file_error::kind::not_found;
}

bool save_run::keep_damaged() {
  std::optional<std::string> kept = keep_damaged_copy(store_, token_, why_);
  if (!kept) {
    why_.text =
        "cannot keep a copy of the damaged store" + (why_.text.empty() ? "" : ": " + why_.text);
    return false;
  }
  damaged_copy_ = std::move(*kept);
  return true;
}

// A taken name is skipped for one of a new token, whose mark takes over.
bool save_run::make_temporary() {
  for (int n = 0; n < name_tries && !temporary_.is_open(); ++n) {
    if (n > 0) {
      token_ = new_save_token();
      mark_ = platform::save_mark::make(token_.text());
    }
    temporary_path_ = temporary_path(store_, token_);
    temporary_ = file_stream::open(temporary_path_, file_stream::mode::create_new_commit, &why_);
  }
  return temporary_.is_open();
}

// A directory that this process may not write is a lasting reason; any other
// failure would pass, and the rewrite in place is no place to try.
save_result save_run::without_temporary() {
  if (!present_ || why_.what != file_error::kind::denied)
    return failure(save_outcome::failed, why_);
  return in_place();
}

// A replacement owned by this process would take the store away from its
// owner: the rewrite in place keeps it theirs.
save_result save_run::in_place_keeping_owner() {
  temporary_.close();
  platform::remove_file(temporary_path_);
  return in_place();
}

save_result save_run::in_place() {
  save_result result = write_in_place(existing_, records_);
  result.damaged_copy = std::move(damaged_copy_);
  return result;
}

save_result save_run::write_and_replace() {
  save_result result;
  result.damaged_copy = std::move(damaged_copy_);
  if (!write_temporary(result)) return result;
  existing_.close();
  // The mark is still held: between the close and the replace, nothing but
  // the mark tells a sweep that this file is wanted.
  result.outcome = replace_with(temporary_path_, store_, options_.replace);
  if (result.outcome == save_outcome::failed) {
    platform::remove_file(temporary_path_);
    result.error.what = file_error::kind::other;
    result.error.text = "the replace of the store was refused";
  }
  return result;
}

// The image into the temporary file, committed and closed; false, with the
// file removed and the result failed, when any of that failed.
bool save_run::write_temporary(save_result& result) {
  bool written = write_store_streamed(temporary_, records_, result.header);
  written = temporary_.close() && written;
  if (written) return true;
  result.error = temporary_.error();
  platform::remove_file(temporary_path_);
  result.outcome = save_outcome::failed;
  return false;
}

}  // namespace

save_result save_store(const std::string& path, record_pieces& records,
                       const save_options& options) {
  file_error why;
  std::optional<std::string> resolved = platform::resolve_links(path, &why);
  if (!resolved) return failure(save_outcome::refused, why);
  return save_run(std::move(*resolved), why, records, options).run();
}

save_result save_store(const std::string& path, const rclist& records, const save_options& options) {
  list_pieces pieces(records);
  return save_store(path, pieces, options);
}

}  // namespace velmora::store
