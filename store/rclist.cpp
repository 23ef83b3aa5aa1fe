#include "store/rclist.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "store/prefetch.h"

namespace velmora::store {

rclist::rclist()
    : by_primary_id_(random_hash_key()),
      by_secondary_id_(random_hash_key()),
      by_path_(random_hash_key()) {}

rclist::rclist(record_nodes&& records) : rclist() {
  reserve(records.size());
  records_.splice(records_.end(), records);
  for (position pos = records_.begin(); pos != records_.end(); ++pos) {
    pos->added = version_;
    pos->left = still_listed;
    index(pos);
  }
}

void rclist::index(position pos) {
  const bool primary = by_primary_id_.assign(pos);
  const bool secondary = by_secondary_id_.assign(pos);
  const bool path = by_path_.assign(pos);
  may_share_keys_ = may_share_keys_ || primary || secondary || path;
  ++size_;
  path_bytes_ += pos->item.path.size();
}

void rclist::append(rclist_item item) {
  // Room first: once the record is in, nothing below can fail.
  room made = make_room(1);
  take_room(made);
  begin_change();
  records_.push_back(listed_record{std::move(item), version_, still_listed});
  index(std::prev(records_.end()));
}

bool rclist::locate(const rclist_item& key, index_kind kind, position& out) const noexcept {
  switch (kind) {
    case index_kind::by_primary_id: return by_primary_id_.find(key.primary_id, out);
    case index_kind::by_secondary_id: return by_secondary_id_.find(key.secondary_id, out);
    case index_kind::by_path: return by_path_.find(key.path, out);
  }
  return false;
}

bool rclist::erase(const rclist_item& key, index_kind kind) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  reserve_left(1);
  begin_change();
  by_primary_id_.remove(pos->item.primary_id);
  by_secondary_id_.remove(pos->item.secondary_id);
  by_path_.remove(pos->item.path);
  leave(pos);
  return true;
}

bool rclist::set_path(const rclist_item& key, index_kind kind, std::string new_path) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  room made = make_room(1);
  if (!pinned()) {
    take_room(made);
    by_path_.remove(pos->item.path);
    path_bytes_ -= pos->item.path.size();
    pos->item.path = std::move(new_path);
    pos->vouched = 0;
    path_bytes_ += pos->item.path.size();
    may_share_keys_ = by_path_.assign(pos) || may_share_keys_;
    return true;
  }
  // A pinned version still holds the record as it is: the re-pathed one is
  // a new node right after it, which takes over its entries.
  reserve_left(1);
  const rclist_item& old = pos->item;
  const position added = records_.insert(
      std::next(pos), listed_record{rclist_item{old.file_size, old.primary_id, old.secondary_id,
                                                old.status, std::move(new_path)},
                                    0, still_listed});
  take_room(made);
  begin_change();
  added->added = version_;
  by_path_.remove(pos->item.path);
  by_primary_id_.repoint(pos, added);
  by_secondary_id_.repoint(pos, added);
  may_share_keys_ = by_path_.assign(added) || may_share_keys_;
  ++size_;
  path_bytes_ += added->item.path.size();
  leave(pos);
  return true;
}

void rclist::clear() {
  if (pinned()) {
    reserve_left(size_);
    begin_change();
    for (position pos = records_.begin(); pos != records_.end(); ++pos)
      if (pos->left == still_listed) leave(pos);
  } else {
    records_.clear();
    left_.clear();
  }
  by_primary_id_.clear();
  by_secondary_id_.clear();
  by_path_.clear();
  size_ = 0;
  path_bytes_ = 0;
  may_share_keys_ = false;
}

void rclist::reserve(std::size_t count) {
  by_primary_id_.reserve(count);
  by_secondary_id_.reserve(count);
  by_path_.reserve(count);
}

std::size_t rclist::index_bytes() const noexcept {
  return by_primary_id_.capacity_bytes() + by_secondary_id_.capacity_bytes() +
         by_path_.capacity_bytes();
}

// ---------------------------------------------------------------------------
// Versions.

void rclist::begin_change() noexcept {
  // Only a pinned version needs telling apart from what follows.
  if (pinned()) ++version_;
}

void rclist::reserve_left(std::size_t more) {
  if (pinned()) left_.reserve(left_.size() + more);
}

void rclist::leave(position pos) noexcept {
  --size_;
  path_bytes_ -= pos->item.path.size();
  if (!pinned()) {
    records_.erase(pos);
    return;
  }
  pos->left = version_;
  left_.push_back(pos);  // reserved by the caller
}

rclist::version rclist::pin() {
  pins_.push_back(version_);
  return version_;
}

void rclist::unpin(version pinned) noexcept {
  const auto found = std::find(pins_.begin(), pins_.end(), pinned);
  if (found == pins_.end()) return;
  *found = pins_.back();
  pins_.pop_back();
}

void rclist::release_unpinned() noexcept {
  const auto still_held = [this](position pos) {
    for (const version v : pins_)
      if (holds(v, *pos)) return true;
    return false;
  };
  const auto kept = std::partition(left_.begin(), left_.end(), still_held);
  for (auto it = kept; it != left_.end(); ++it) records_.erase(*it);
  left_.erase(kept, left_.end());
}

rclist::walk_position rclist::walk_start(version pinned) const noexcept {
  walk_position at = records_.begin();
  while (at != records_.end() && !holds(pinned, *at)) ++at;
  return at;
}

namespace {

std::uintptr_t address_of(const void* p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

// Where a walk reads a node: its links, which the standard library's list
// node holds before the record, and the record's versions.
std::uintptr_t links_of(const listed_record& record) noexcept {
  return address_of(&record) - 2 * sizeof(void*);
}
std::uintptr_t versions_of(const listed_record& record) noexcept {
  return address_of(&record.added);
}

// A walk goes from node to node, each read waiting for the one before it to
// say where the next lies. The nodes of a list that a load built in one go
// lie in memory at a steady stride, so the node a few steps on is most likely
// where that stride leads from here: asking for it now lets its read overlap
// the steps in between. Where the guess is wrong only the hint is lost.
class stride_guess {
 public:
  // At the node of `record`: asks for the links and the versions of the node
  // that lies steps_ahead strides on, as far as the last stride tells.
  void at(const listed_record& record) noexcept {
    const std::uintptr_t here = address_of(&record);
    if (before_ != 0) {
      // Unsigned, so a stride that goes down wraps around to the same sum.
      const std::uintptr_t leap = (here - before_) * steps_ahead;
      prefetch_address(links_of(record) + leap);
      prefetch_address(versions_of(record) + leap);
    }
    before_ = here;
  }

 private:
  static constexpr std::uintptr_t steps_ahead = 4;
  std::uintptr_t before_ = 0;
};

// What warm_for_walk asks for at most: well inside the last-level cache of a
// desktop processor, so that the first of it is still there when the walk
// comes to it.
constexpr std::uint64_t warm_bytes_max = std::uint64_t{4} << 20;

}  // namespace

void rclist::warm_for_walk() const noexcept {
  const std::uint64_t bytes = std::uint64_t{size_} * sizeof(listed_record) + path_bytes_;
  if (bytes > warm_bytes_max) return;
  // The index's table names every record (of records that share a primary
  // id, the one its entry holds) in one array, so these reads do not wait on
  // one another as the walk's do: first the nodes, then, from the nodes as
  // they come, the paths.
  by_primary_id_.for_each_position([](position pos) {
    prefetch_address(links_of(*pos));
    prefetch_address(versions_of(*pos));
  });
  by_primary_id_.for_each_position([](position pos) { prefetch(pos->item.path.data()); });
}

template <class Put>
rclist::walk_position rclist::walk_to(walk_position at, version pinned, std::size_t space,
                                      std::size_t& taken, Put put) const noexcept {
  stride_guess guess;
  for (taken = 0; at != records_.end() && taken < space; ++taken) {
    put(taken, at);
    // Only a record that the version holds is left as the place to go on
    // from: the others may be freed before the walk comes back.
    do {
      ++at;
      if (at == records_.end()) break;
      guess.at(*at);
    } while (!holds(pinned, *at));
  }
  return at;
}

rclist::walk_position rclist::walk(walk_position at, version pinned, const rclist_item** out,
                                   std::size_t space, std::size_t& taken) const noexcept {
  return walk_to(at, pinned, space, taken,
                 [out](std::size_t n, walk_position pos) { out[n] = &pos->item; });
}

rclist::walk_position rclist::walk(walk_position at, version pinned, live_position* out,
                                   std::size_t space, std::size_t& taken) const noexcept {
  return walk_to(at, pinned, space, taken,
                 [out](std::size_t n, walk_position pos) { out[n] = pos; });
}

// ---------------------------------------------------------------------------
// Room in the indexes.

rclist::room rclist::make_room(std::size_t more) const {
  room made;
  made.by_primary_id = by_primary_id_.grown_for(by_primary_id_.size() + more);
  made.by_secondary_id = by_secondary_id_.grown_for(by_secondary_id_.size() + more);
  made.by_path = by_path_.grown_for(by_path_.size() + more);
  return made;
}

void rclist::take_room(room& made) noexcept {
  by_primary_id_.adopt(made.by_primary_id);
  by_secondary_id_.adopt(made.by_secondary_id);
  by_path_.adopt(made.by_path);
}

}  // namespace velmora::store
