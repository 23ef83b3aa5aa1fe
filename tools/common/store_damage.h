// What is wrong with a store file, from the report of the reader that read
// it: the one wording that every tool gives a person (velmora-store dump and
// salvage, velmora-host why and its check of a save), and the one token that
// their JSON gives a script.
#ifndef VELMORA_TOOLS_COMMON_STORE_DAMAGE_H
#define VELMORA_TOOLS_COMMON_STORE_DAMAGE_H

#include <cstdint>
#include <string>

#include "store/store_load.h"
#include "store/store_reader.h"

namespace velmora::tools {

struct store_damage {
  // For scripts: short_header, short_body, too_large, body_too_long,
  // check_failed, no_record_count, path_too_long, record_cut; "" for a whole store (and for
  // a read that failed, which says nothing of the file).
  std::string token;
  // What is wrong and where, in the file's own sizes: "the body does not
  // match its check (stored 0x1234, computed 0xABCD)"; "" when nothing is.
  std::string what;
  // Where decoding of the records stopped before the last counted one
  // ("decoding stops at record 3 of 3: ..."), whatever the check says; ""
  // when it decoded them all or never began.
  std::string decoding;
  // What a load then keeps: "it loads as empty", or "2 records load, the rest
  // are lost"; "" when nothing is wrong.
  std::string loads;

  bool damaged() const noexcept { return !token.empty(); }
  // what + ": " + loads, the whole sentence.
  std::string text() const;
};

store_damage describe_damage(const store::read_report& report);

// "the body has 3 bytes, fewer than the 4 of a record count": a body too
// short to hold its record count.
std::string no_record_count_text(std::uint32_t body_length);

// Why a file could not be read at all (absent, unreadable): the system's
// reason when there is one.
std::string why_unreadable(const store::load_result& loaded);

// The token of how far the header and the body were read, for JSON:
// complete, short_header, short_body, read_failed, too_large, body_too_long.
const char* reading_token(store::read_stage stage);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_STORE_DAMAGE_H
