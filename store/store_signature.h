// What a manager remembers about the store file after reading or writing it,
// so that a later lock can tell cheaply whether another process changed it.
//
// The last-write time alone is not enough: a save by another process that
// falls into the same tick of the file system's clock (about 15.6 ms on NTFS,
// 2 s on FAT) keeps the time, and the stale list would then overwrite that
// save. So the size and the file's identity (where one attribute query gives
// it) are compared too, and when all of those match, the 8-byte header, whose
// check covers the whole body.
//
// The header read is owed only while a later save could still land in the
// same tick as the remembered one. A file that was last written well before
// the manager looked at it (by settled_write_age or more) cannot: any write
// after that look is stamped later than the remembered time, so time, size
// and identity tell every change, as git trusts an index entry older than the
// index. A remembered time at or after the look, from a clock running ahead
// of ours, proves nothing and keeps the header read. A file-system clock that
// runs behind ours (the server of a network share) would make a fresh write
// look old; a manager that sees its own save stamped well before the save
// began stops trusting the age of that file.
#ifndef VELMORA_STORE_STORE_SIGNATURE_H
#define VELMORA_STORE_STORE_SIGNATURE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "store/store_format.h"

namespace velmora::store {

// How long before the manager's look at the file its last write must lie for
// time, size and identity to suffice: the coarsest tick of a file-system
// clock that we guard against (FAT's 2 s), plus a second of slack for the
// timer tick by which a stamp may lag the precise clock (up to 15.6 ms on
// Windows, a jiffy on Linux) and for small differences between the clocks of
// a network file system's server and ours.
inline constexpr std::uint64_t settled_write_age = 3 * platform::file_time_units_per_second;

struct store_signature {
  // False until the first reload or save could query the file: before that
  // every load reads the file.
  bool known = false;
  platform::file_attributes attributes;
  // current_file_time() just before `attributes` were queried.
  std::uint64_t looked_at = 0;
  // False once a save of this manager came back stamped settled_write_age or
  // more before it began; kept across reloads.
  bool age_trusted = true;
  // The file's first bytes as read or written with those attributes, and how
  // many there were (nothing when the file could not be opened for reading).
  std::array<std::uint8_t, header_size> header{};
  std::optional<std::size_t> header_length;
};

// Reads up to header_size bytes from the start of the file at `path` into
// `out`; the number read, or nothing when the file cannot be opened for
// reading.
std::optional<std::size_t> read_store_head(const std::string& path,
                                           std::array<std::uint8_t, header_size>& out);

// Whether a write stamped `written` lies settled_write_age or more before the
// time `later`.
bool lies_settled_before(std::uint64_t written, std::uint64_t later);

// Whether the remembered write lies settled_write_age or more before the
// look, so that no later write can share its time.
bool is_settled(const store_signature& remembered);

// True when the file at `path`, whose attributes were just queried as `now`,
// is the one that `remembered` describes. Costs at most one small read, and
// none when the attributes differ, the remembered write is settled, or the
// file is too short to hold a store.
bool is_unchanged(const store_signature& remembered, const platform::file_attributes& now,
                  const std::string& path);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_SIGNATURE_H
