// The in-memory resource list: records in the order they were added, found
// by either identifier or by path through three indexes.
#ifndef VELMORA_STORE_RCLIST_H
#define VELMORA_STORE_RCLIST_H

#include <cstddef>
#include <list>
#include <string>
#include <string_view>

#include "store/rclist_index.h"
#include "store/rclist_item.h"

namespace velmora::store {

// Positions (iterators) stay valid while other records are appended or
// removed, until their own record is removed or the list is cleared. Each
// index holds at most one position per key; a later record with an equal key
// takes the entry over (see append). Not thread-safe.
class rclist {
 public:
  using const_iterator = std::list<rclist_item>::const_iterator;

  rclist();
  rclist(const rclist&) = delete;
  rclist& operator=(const rclist&) = delete;

  // Adds the record at the end and points the entry under each of its three
  // keys at it, overwriting entries that earlier records hold there. There is
  // no duplicate check: such an earlier record stays listed and is still found
  // under its other keys.
  void append(rclist_item item);

  // The record that the chosen index holds for the key record's field of that
  // index (only that field is read), or end() for no entry or another kind.
  const_iterator find(const rclist_item& key, index_kind kind) const;
  // The same as find() by each key alone, for a caller that holds the key but
  // no record to put it in.
  const_iterator find_by_primary_id(const res_id& id) const;
  const_iterator find_by_secondary_id(const res_id& id) const;
  const_iterator find_by_path(std::string_view path) const;

  // Finds as find() does, removes the entry under each of the record's three
  // keys (also where it designates a later record that shares the key), and
  // destroys the record. False, and nothing changes, when nothing is found.
  bool erase(const rclist_item& key, index_kind kind);

  // Finds as find() does, removes the entry under the record's path, gives
  // it `new_path` and points the entry under the new path at it (overwriting
  // another record's entry there). The record keeps its place and its other
  // fields. False, and nothing changes, when nothing is found.
  bool set_path(const rclist_item& key, index_kind kind, std::string new_path);

  // Removes every record and every index entry.
  void clear() noexcept;

  // Sizes the indexes for `count` records, so a load does not rehash.
  void reserve(std::size_t count);

  const_iterator begin() const noexcept { return records_.begin(); }
  const_iterator end() const noexcept { return records_.end(); }
  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }

  // Bytes held by the three indexes (records excluded), for measurements.
  std::size_t index_bytes() const noexcept;

 private:
  using position = std::list<rclist_item>::iterator;
  bool locate(const rclist_item& key, index_kind kind, position& out) const noexcept;

  std::list<rclist_item> records_;
  rclist_index<primary_id_key> by_primary_id_;
  rclist_index<secondary_id_key> by_secondary_id_;
  rclist_index<path_key> by_path_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_H
