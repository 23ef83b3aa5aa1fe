// The records of the list as they were at one moment, in list order: what a
// walk hands out while the list itself goes on changing under other threads.
// Two blocks of memory whatever the count (the fixed fields, and every path
// followed by a zero byte), so taking a snapshot costs one pass of copying.
#ifndef VELMORA_STORE_RECORD_SNAPSHOT_H
#define VELMORA_STORE_RECORD_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/rclist.h"
#include "store/rclist_item.h"

namespace velmora::store {

class record_snapshot {
 public:
  struct entry {
    std::uint64_t file_size;
    res_id primary_id;
    res_id secondary_id;
    std::uint8_t status;
    std::uint32_t path_length;
    std::size_t path_offset;
  };

  // Replaces what the snapshot holds with the records of `list`. Throws
  // std::bad_alloc when memory runs out (the snapshot is empty then).
  void assign(const rclist& list);

  std::size_t size() const noexcept { return entries_.size(); }
  const entry& operator[](std::size_t i) const noexcept { return entries_[i]; }
  // The path of `e`, followed by a zero byte.
  const char* path_of(const entry& e) const noexcept { return paths_.data() + e.path_offset; }

 private:
  std::vector<entry> entries_;
  std::vector<char> paths_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORD_SNAPSHOT_H
