#include "store/store_reader.h"

#include <cstring>
#include <vector>

#include "platform/file_types.h"

namespace velmora::store {

namespace {

// Each read asks for this many body bytes; decoding keeps at most one
// record's bytes from one piece to the next.
constexpr std::size_t read_piece_size = 128 * 1024;

// Decodes the body as its bytes arrive, in any pieces.
class body_decoder {
 public:
  // `body_length` as the header gives it; `decodable` of it arrive.
  body_decoder(record_sink& sink, std::uint32_t body_length, std::uint64_t decodable,
               read_report& report)
      : sink_(sink), body_length_(body_length), decodable_(decodable), report_(report) {}

  // True once the record count is known and the body is longer than that
  // many records of the longest kind could make it: the header and the count
  // disagree, and the rest of the body need not be read to know it.
  bool overlong() const noexcept {
    return count_known_ && body_overfills_count(body_length_, *report_.record_count);
  }

  // Decodes what `bytes` [0, count) completes, the first of them lying at
  // body offset `offset`; gives how many bytes were used up. The rest must
  // come again, followed by more, in the next call.
  std::size_t decode(const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    if (!active_) return count;
    std::size_t at = 0;
    if (!count_known_) {
      if (count < record_count_size) return 0;
      records_left_ = detail::load_u32(bytes);
      count_known_ = true;
      report_.record_count = records_left_;
      const std::size_t capacity = body_record_capacity(
          decodable_ < body_length_ ? static_cast<std::size_t>(decodable_) : body_length_);
      sink_.expect(records_left_ < capacity ? std::size_t{records_left_} : capacity);
      at = record_count_size;
    }
    while (records_left_ > 0) {
      if (count - at < record_fixed_size) break;
      const std::uint8_t* r = bytes + at;
      const std::uint32_t path_length = detail::load_u32(r + record_offset::path_length);
      if (path_length >= path_length_limit) {
        report_.stopped_path_length = path_length;
        return stop(decode_end::path_too_long, offset + at, count);
      }
      if (count - at - record_fixed_size < path_length) break;
      record_view record;
      record.file_size = detail::load_u64(r + record_offset::file_size);
      record.secondary_id = res_id::from_bytes(r + record_offset::secondary_id);
      record.status = r[record_offset::status];
      record.primary_id = res_id::from_bytes(r + record_offset::primary_id);
      record.path = {reinterpret_cast<const char*>(r + record_offset::path), path_length};
      sink_.add_view(record);
      ++report_.records_decoded;
      at += record_fixed_size + path_length;
      --records_left_;
    }
    // Bytes after the last counted record are not records; they are read
    // (and checked) all the same.
    if (count_known_ && records_left_ == 0) return stop(decode_end::complete, offset + at, count);
    return at;
  }

  // The whole body has arrived; `bytes` [0, count) are the ones that
  // decoding could not use, from body offset `offset`.
  void finish(const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    if (!active_) return;
    if (count_known_ && count >= record_fixed_size)
      report_.stopped_path_length = detail::load_u32(bytes + record_offset::path_length);
    stop(decode_end::truncated, offset, 0);
  }

 private:
  std::size_t stop(decode_end end, std::uint64_t offset, std::size_t count) {
    active_ = false;
    report_.decoding = end;
    report_.decoded_to = offset;
    return count;
  }

  record_sink& sink_;
  const std::uint32_t body_length_;
  const std::uint64_t decodable_;
  read_report& report_;
  bool active_ = true;
  bool count_known_ = false;
  std::uint32_t records_left_ = 0;
};

// Reads `length` bytes of the body in pieces into the decoder and the check;
// the end of the read so far (complete once every byte arrived).
read_end read_body(byte_input& in, std::uint64_t length, body_decoder& decoder, read_report& report,
                   std::uint16_t& fcs) {
  // No larger than the body needs: most stores are far smaller than a piece.
  const std::size_t piece =
      length < read_piece_size ? static_cast<std::size_t>(length) : read_piece_size;
  std::vector<std::uint8_t> buffer(piece + longest_record_size);
  std::size_t carried = 0;         // bytes at the front that decoding still needs
  std::uint64_t carried_from = 0;  // their body offset
  std::uint64_t remaining = length;
  while (remaining > 0) {
    const std::size_t want =
        remaining < read_piece_size ? static_cast<std::size_t>(remaining) : read_piece_size;
    const std::size_t got = in.read(buffer.data() + carried, want);
    fcs = fcs16(fcs, buffer.data() + carried, got);
    remaining -= got;
    report.body_bytes_read += got;
    if (got < want) {
      report.reading = in.failed() ? read_stage::read_failed : read_stage::body_ended;
      return in.failed() ? read_end::read_failed : read_end::short_body;
    }
    const std::size_t held = carried + got;
    const std::size_t used = decoder.decode(buffer.data(), held, carried_from);
    if (decoder.overlong()) {
      report.reading = read_stage::body_too_long;
      return read_end::body_too_long;
    }
    carried = held - used;
    carried_from += used;
    std::memmove(buffer.data(), buffer.data() + used, carried);
  }
  decoder.finish(buffer.data(), carried, carried_from);
  return read_end::complete;
}

// What is left of a body that the input holds only in part, decoded as far
// as it goes; the read ends short all the same.
read_end read_short_body(byte_input& in, const store_header& header, std::uint64_t present,
                         record_sink& sink, read_report& report) {
  body_decoder decoder(sink, header.body_length, present, report);
  std::uint16_t fcs = fcs16_initial;
  const read_end got = read_body(in, present, decoder, report, fcs);
  return got == read_end::complete ? read_end::short_body : got;
}

read_end read_into(byte_input& in, record_sink& sink, read_report& report,
                   const read_options& options) {
  // Without the size nothing can be bounded, and nothing is known of the
  // file: as a read that failed, never as a short one.
  report.file_bytes = in.size();
  if (report.file_bytes == platform::no_file_size) {
    report.reading = read_stage::read_failed;
    return read_end::read_failed;
  }
  report.head_length = in.read(report.head.data(), header_size);
  if (report.head_length < header_size) {
    report.reading = in.failed() ? read_stage::read_failed : read_stage::short_header;
    return in.failed() ? read_end::read_failed : read_end::short_header;
  }
  const store_header header = decode_header(report.head.data());
  report.header = header;
  // Before anything is sized: a header may claim up to 4 GiB of body.
  const std::uint64_t present =
      report.file_bytes < header_size ? 0 : report.file_bytes - header_size;
  if (present < header.body_length) {
    report.reading = read_stage::short_body;
    return options.decode_short_body ? read_short_body(in, header, present, sink, report)
                                     : read_end::short_body;
  }

  body_decoder decoder(sink, header.body_length, header.body_length, report);
  std::uint16_t fcs = fcs16_initial;
  const read_end got = read_body(in, header.body_length, decoder, report, fcs);
  if (got != read_end::complete) return got;
  report.computed_check = static_cast<std::uint16_t>(~fcs);
  report.check_ok = check_passes(header.check, fcs);
  if (!report.check_ok) return read_end::check_failed;
  switch (report.decoding.value_or(decode_end::truncated)) {
    case decode_end::complete: return read_end::complete;
    case decode_end::path_too_long: return read_end::path_too_long;
    case decode_end::truncated: break;
  }
  return read_end::truncated;
}

}  // namespace

read_report read_store(byte_input& in, record_sink& sink, const read_options& options) {
  read_report report;
  try {
    sink.begin();
    report.end = read_into(in, sink, report, options);
  } catch (...) {
    // Only memory can run out here: the list, its indexes or a path. A store
    // that this process cannot hold counts as one it cannot read whole.
    report.reading = read_stage::too_large;
    report.end = read_end::too_large;
  }
  return report;
}

}  // namespace velmora::store
