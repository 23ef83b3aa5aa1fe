// The names of the files that lie beside a store, made and parsed in this one
// place, for the saves, the sweep of dead savers' leftovers, the restore of a
// store left aside and the tools:
//
//   <store>.<pid>.<number>.tmp             a save's temporary file
//   <store>.<pid>.<number>.tmp.old         the old store aside, during a Windows replace
//   <store>.damaged                        the copy of a damaged store
//   <store>.damaged.<pid>.<number>.new     that copy while it is made
//
// <pid> is the decimal id of the process that made the file, <number> 16 hex
// digits; both together are the save's token, which also names the mark that
// the saver holds while the files are its own (platform::save_mark): how a
// sweep tells a live saver's files from a dead one's, whatever became of the
// pid. The first ten digits of the number count milliseconds since the system
// started, the last six are random: of two stores aside, the later one is
// told without the clock that stamps files, which may be stepped back. Older
// releases named the copy's temporary "<store>.damaged.<pid>.new".
#ifndef VELMORA_STORE_STORE_NAMES_H
#define VELMORA_STORE_STORE_NAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::store {

inline constexpr char temporary_suffix[] = ".tmp";
inline constexpr char damaged_copy_suffix[] = ".damaged";
inline constexpr char damaged_copy_temporary_suffix[] = ".new";

struct save_token {
  std::uint32_t writer = 0;  // the process id
  std::uint64_t number = 0;
  bool has_number = true;  // false for an older release's copy temporary

  // "<pid>.<number>", the part of a name between the store's and the suffix.
  std::string text() const;
  // Larger for a token made later since the system started.
  std::uint64_t order() const noexcept { return number >> random_bits; }

  static constexpr unsigned random_bits = 24;
};

// A token of this process, unlike every earlier one of it.
save_token new_save_token();

std::string temporary_path(const std::string& store, const save_token& token);
// Where a Windows replace of the store puts it aside meanwhile.
std::string aside_path(const std::string& store, const save_token& token);
std::string damaged_copy_path(const std::string& store);
std::string damaged_copy_temporary_path(const std::string& store, const save_token& token);
// A copy of the damaged store kept in `directory` instead of beside it:
// "<directory>/<store's name>.damaged.<pid>.<number>".
std::string damaged_copy_elsewhere_path(const std::string& directory, const std::string& store,
                                        const save_token& token);

enum class beside_kind { temporary, aside, damaged_copy, damaged_copy_temporary };

struct beside_file {
  std::string path;
  beside_kind kind = beside_kind::temporary;
  save_token token;  // of every kind but damaged_copy
};

// What `name`, an entry of the store's directory, is to the store at `store`;
// nothing for a name that none of the above gives.
std::optional<beside_file> parse_beside_name(const std::string& store, const std::string& name);

// The files beside `store` that the names above give, from one look at its
// directory (none when it cannot be read).
std::vector<beside_file> files_beside(const std::string& store);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_NAMES_H
