#include "store/store_load.h"

#include <algorithm>

#include "platform/file_stream.h"
#include "platform/platform.h"

namespace velmora::store {

namespace {

class stream_input final : public byte_input {
 public:
  explicit stream_input(platform::file_stream& file) : file_(file) {}
  std::size_t read(void* buffer, std::size_t count) override { return file_.read(buffer, count); }
  bool failed() const override { return file_.failed(); }
  std::uint64_t size() override { return file_.size(); }

 private:
  platform::file_stream& file_;
};

load_outcome outcome_of(const read_report& report) {
  switch (report.end) {
    case read_end::complete: return load_outcome::loaded;
    // A read, a size query or an allocation that failed: nothing lasting is
    // known of the file, and the next load tries again.
    case read_end::read_failed:
    case read_end::too_large: return load_outcome::unreadable;
    case read_end::short_header:
      // The version probe leaves an empty file where there was none: that
      // is an empty store, not a damaged one.
      return report.head_length == 0 ? load_outcome::loaded : load_outcome::damaged;
    case read_end::short_body:
    case read_end::body_too_long:
    case read_end::check_failed:
    case read_end::path_too_long:
    case read_end::truncated: break;
  }
  return load_outcome::damaged;
}

// One read of the open file; false when the file changed while it was read.
bool read_once(platform::file_stream& file, record_sink& sink, const read_options& options,
               load_result& result) {
  platform::file_attributes before;
  if (!file.attributes(before)) {
    result.outcome = load_outcome::unreadable;
    return true;
  }
  stream_input input(file);
  result.report = read_store(input, sink, options);
  result.outcome = outcome_of(result.report);
  if (result.outcome == load_outcome::unreadable) return true;

  // The header once more, from the same file, and its attributes: a rewrite
  // in place that kept the size and the time still changes the header.
  std::array<std::uint8_t, header_size> head{};
  platform::file_attributes after;
  const bool reread = file.seek(0) && file.attributes(after);
  const std::size_t length = reread ? file.read(head.data(), head.size()) : 0;
  if (!reread || file.failed()) {
    result.outcome = load_outcome::unreadable;
    return true;
  }
  if (!platform::same_attributes(before, after) || length != result.report.head_length ||
      !std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length),
                  result.report.head.begin()))
    return false;
  result.attributes = before;
  result.head = head;
  result.head_length = length;
  return true;
}

// One open and read of the file (reads again while it keeps changing). Sets
// `passing` when it ended unreadable for a reason that may pass at once: an
// I/O error, no descriptors left, a failed read, seek or size query.
load_result read_file_once(const std::string& path, record_sink& sink, load_access access,
                           const read_options& options, bool& passing) {
  passing = false;
  load_result result;
  platform::file_stream file = platform::file_stream::open(
      path,
      access == load_access::read_write ? platform::file_stream::mode::read_write
                                        : platform::file_stream::mode::read_only,
      &result.error);
  if (!file.is_open()) {
    sink.begin();
    result.outcome = result.error.what == platform::file_error::kind::not_found
                         ? load_outcome::absent
                         : load_outcome::unreadable;
    passing = result.error.what == platform::file_error::kind::other;
    return result;
  }
  bool settled = false;
  for (int attempt = 0; attempt < load_tries && !settled; ++attempt) {
    settled = read_once(file, sink, options, result);
    if (!settled && !file.seek(0)) break;
  }
  if (!settled) result.outcome = load_outcome::unreadable;
  passing = settled && result.outcome == load_outcome::unreadable &&
            result.report.end != read_end::too_large;
  return result;
}

load_result read_file(const std::string& path, record_sink& sink, load_access access,
                      bool keep_unchecked) {
  // A store too large for this process ends its read in a bad_alloc, which
  // must find the unwinder ready.
  platform::ready_unwinder();
  read_options options;
  options.decode_short_body = keep_unchecked;
  bool passing = false;
  load_result result = read_file_once(path, sink, access, options, passing);
  // One failed call is no reason to give up on the store for this load.
  for (int retry = 1; retry < load_tries && passing; ++retry)
    result = read_file_once(path, sink, access, options, passing);
  if (!keep_unchecked && !keeps_records(result)) sink.begin();
  return result;
}

}  // namespace

load_result load_store(const std::string& path, record_sink& sink, load_access access) {
  return read_file(path, sink, access, false);
}

load_result read_every_record(const std::string& path, record_sink& sink) {
  return read_file(path, sink, load_access::read_only, true);
}

}  // namespace velmora::store
