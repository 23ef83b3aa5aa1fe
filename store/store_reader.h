// The one reader of the store file: the header, then the body in pieces,
// checked and decoded as it arrives, with a report of everything it found.
//
// Reading in pieces keeps a load's peak memory near the size of the list it
// builds: the body is never held whole. Records reach the sink as they are
// decoded, before the check over the whole body is known; the report then
// says whether they may be kept (records_usable).
#ifndef VELMORA_STORE_STORE_READER_H
#define VELMORA_STORE_STORE_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "store/rclist_item.h"
#include "store/store_format.h"

namespace velmora::store {

// Where the bytes come from: a file stream, or memory for fuzzing.
class byte_input {
 public:
  // Bytes read, short at the end or on an error.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Whether a read failed with an error rather than at the end.
  virtual bool failed() const = 0;
  // The number of bytes the input holds, or platform::no_file_size.
  virtual std::uint64_t size() = 0;

 protected:
  ~byte_input() = default;
};

// Where the records go.
class record_sink {
 public:
  // A read begins (again): drop whatever came before.
  virtual void begin() = 0;
  // At most `count` records follow: the stored count, capped at what the
  // body can hold, so a hostile count sizes nothing.
  virtual void expect(std::size_t count) = 0;
  virtual void add(rclist_item&& record) = 0;
  // The reader hands each record over here, as it lies in its bytes: a sink
  // that compares records before it keeps them needs nothing allocated for
  // the ones it drops. By default the record is made and added.
  virtual void add_view(const record_view& record) { add(record.made()); }

 protected:
  ~record_sink() = default;
};

// How a read ended, in the order in which the reader decides.
enum class read_end {
  complete,       // every counted record was decoded and the check passed
  short_header,   // fewer than 8 bytes
  short_body,     // the file holds fewer bytes than body_length says
  read_failed,    // reading failed with an error: nothing is known of the rest
  too_large,      // the records do not fit in memory
  body_too_long,  // the header gives a body longer than its record count can
                  // fill: the rest of it is not read
  check_failed,   // the body does not match its check
  path_too_long,  // the check passed; decoding stopped at a path of path_length_limit or more
  truncated,      // the check passed; the body is under 4 bytes, or a record runs past it
};

// How far the header and the body were read, apart from what the check and
// decoding then made of them.
enum class read_stage {
  complete,       // the header and every body byte arrived
  short_header,   // fewer than 8 bytes
  short_body,     // the file holds fewer bytes after its header than body_length says
  body_ended,     // the file's size left room for the body (or was not known), but
                  // its bytes ran out early: the file shrank while it was read
  read_failed,    // a read failed with an error, or the input's size could not be told
  too_large,      // the records do not fit in memory
  body_too_long,  // the rest of a body longer than its record count can fill was left unread
};

struct read_report {
  std::uint64_t file_bytes = 0;                  // what the input held when the read began
  std::array<std::uint8_t, header_size> head{};  // the first bytes as read
  std::size_t head_length = 0;
  std::optional<store_header> header;  // when all 8 bytes were there
  std::uint64_t body_bytes_read = 0;
  std::optional<std::uint16_t>
      computed_check;  // complement of the body's FCS, once it was all read
  bool check_ok = false;
  std::optional<std::uint32_t> record_count;  // as stored, when the body holds 4 bytes
  std::optional<decode_end> decoding;         // how decoding of the body ended, when it ran
  std::uint64_t records_decoded = 0;          // handed to the sink
  std::uint64_t decoded_to = 0;               // body offset where decoding stopped
  // The path_length of the record that decoding stopped at, when that
  // record's fixed part was whole (a path too long, or one past the body).
  std::optional<std::uint32_t> stopped_path_length;
  read_stage reading = read_stage::complete;  // how far the bytes were read
  read_end end = read_end::complete;          // how the whole read ended
};

struct read_options {
  // A body that the input holds only in part is still decoded, as far as the
  // input goes (what can be salvaged from a store cut short); the read then
  // ends as short_body all the same.
  bool decode_short_body = false;
};

// Reads the store image from `in`, handing each record, in file order, to
// `sink` as it is decoded, whether or not the check later passes. A body
// longer than the input is found before anything is sized, and one longer
// than its record count can fill once the count is read. An input whose size
// cannot be told is read_failed. Nothing throws: a list that does not fit in
// memory ends the read as too_large.
read_report read_store(byte_input& in, record_sink& sink, const read_options& options = {});

// Whether the records that the sink got may be kept: the whole body was read
// and matches its check (decoding may have stopped early, keeping the records
// before the stop).
inline bool records_usable(const read_report& report) noexcept {
  return report.end == read_end::complete || report.end == read_end::path_too_long ||
         report.end == read_end::truncated;
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_READER_H
