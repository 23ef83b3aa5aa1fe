// How a reload brings the list to the records of a changed store with small
// changes, instead of building it again: most reloads pick up another
// process's save of a few edits, and rebuilding the three indexes costs far
// more than finding those few.
//
// The result must be exactly the list that appending the store's records one
// by one gives: the same order, and under each key the entry of the last
// record that holds it. Kept records keep their entries, so that holds only
// while no key is shared: in the list (may_share_keys() false, so every
// record holds its own entries) and in the result (checked here for every
// key that a change brings in). And records that stay keep their places, so
// their order must be the store's. Anything else, and any difference larger
// than the caller allows, is left to a list built afresh.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "store/rclist.h"

namespace velmora::store {

namespace {

bool same_but_path(const rclist_item& a, const rclist_item& b) noexcept {
  return a.file_size == b.file_size && a.primary_id == b.primary_id &&
         a.secondary_id == b.secondary_id && a.status == b.status;
}

bool same_record(const rclist_item& a, const rclist_item& b) noexcept {
  return same_but_path(a, b) && a.path == b.path;
}

// What happens to a live record that does not stay as it is.
enum class fate { removed, repathed };

// A key that a change brings into the result, told apart by its index.
std::string tagged(char index, const void* bytes, std::size_t length) {
  std::string key(1, index);
  key.append(static_cast<const char*>(bytes), length);
  return key;
}

}  // namespace

std::optional<rclist::update> rclist::plan_update(record_nodes& fresh,
                                                  std::size_t most_changes) const {
  if (may_share_keys_) return std::nullopt;
  update planned;
  std::unordered_map<const listed_record*, fate> changed;
  std::size_t changes = 0;
  // Each change is counted; false once there are too many.
  const auto remove = [&](live_position at) {
    planned.removed.push_back(at);
    changed.emplace(&*at, fate::removed);
    return ++changes <= most_changes;
  };
  const auto repath = [&](live_position at, position to) {
    planned.repathed.emplace_back(at, to);
    changed.emplace(&*at, fate::repathed);
    return ++changes <= most_changes;
  };
  const auto add_before = [&](position record, live_position at) {
    planned.added.emplace_back(record, at);
    return ++changes <= most_changes;
  };
  const auto live_from = [this](live_position at) {
    while (at != records_.end() && at->left != still_listed) ++at;
    return at;
  };

  live_position at = live_from(records_.begin());
  for (position f = fresh.begin(); f != fresh.end(); ++f) {
    if (at != records_.end() && same_record(at->item, f->item)) {
      at = live_from(std::next(at));
      continue;
    }
    if (at != records_.end() && same_but_path(at->item, f->item)) {
      if (!repath(at, f)) return std::nullopt;
      at = live_from(std::next(at));
      continue;
    }
    position holder;
    if (!by_primary_id_.find(f->item.primary_id, holder)) {
      if (!add_before(f, at)) return std::nullopt;
      continue;
    }
    // A live record has this primary_id: it must still lie ahead, and the
    // records up to it leave. One that lay behind, or that a change took
    // already, means that the order changed or that the store repeats it.
    if (changed.count(&*holder) != 0) return std::nullopt;
    for (; at != records_.end() && &*at != &*holder; at = live_from(std::next(at)))
      if (!remove(at)) return std::nullopt;
    if (at == records_.end()) return std::nullopt;
    if (same_but_path(at->item, f->item)) {
      if (!same_record(at->item, f->item) && !repath(at, f)) return std::nullopt;
    } else if (!remove(at) || !add_before(f, at)) {
      // The same primary_id with other values: another record in its place.
      return std::nullopt;
    }
    at = live_from(std::next(at));
  }
  for (; at != records_.end(); at = live_from(std::next(at)))
    if (!remove(at)) return std::nullopt;

  // No key that a change brings in may be held by another record of the
  // result: neither by a live record that keeps it nor by another change. A
  // re-pathed record keeps its identifiers and gives its old path up.
  std::unordered_set<std::string> brought;
  const auto held = [&](bool found, position holder, bool key_is_path) {
    if (!found) return false;
    const auto it = changed.find(&*holder);
    if (it == changed.end()) return true;
    return it->second == fate::repathed && !key_is_path;
  };
  const auto bring = [&](char index, bool found, position holder, const void* key,
                         std::size_t length) {
    return !held(found, holder, index == 'p') && brought.insert(tagged(index, key, length)).second;
  };
  position holder;
  for (const auto& [record, before] : planned.added) {
    const rclist_item& r = record->item;
    if (!bring('1', by_primary_id_.find(r.primary_id, holder), holder, r.primary_id.data(),
               res_id::size) ||
        !bring('2', by_secondary_id_.find(r.secondary_id, holder), holder, r.secondary_id.data(),
               res_id::size) ||
        !bring('p', by_path_.find(r.path, holder), holder, r.path.data(), r.path.size()))
      return std::nullopt;
  }
  for (const auto& [live, record] : planned.repathed) {
    const std::string& path = record->item.path;
    if (!bring('p', by_path_.find(path, holder), holder, path.data(), path.size()))
      return std::nullopt;
  }

  planned.indexes = make_room(planned.added.size());
  return planned;
}

void rclist::apply_update(update& planned, record_nodes& fresh) {
  // The one step that can fail, before anything changes.
  reserve_left(planned.removed.size() + planned.repathed.size());
  take_room(planned.indexes);
  begin_change();
  // The entries that go first, so that the ones that come never meet them:
  // every key of a removed record, the old path of a re-pathed one.
  for (const live_position pos : planned.removed) {
    by_primary_id_.remove(pos->item.primary_id);
    by_secondary_id_.remove(pos->item.secondary_id);
    by_path_.remove(pos->item.path);
  }
  for (const auto& [live, record] : planned.repathed) by_path_.remove(live->item.path);
  // The new records in their places, before any record leaves (one may go
  // right before a record that leaves).
  for (const auto& [record, before] : planned.added) {
    records_.splice(before, fresh, record);
    record->added = version_;
    record->left = still_listed;
    index(record);
  }
  for (const auto& [planned_live, record] : planned.repathed) {
    const position live = changeable(planned_live);
    if (!pinned()) {
      path_bytes_ -= live->item.path.size();
      live->item.path = std::move(record->item.path);
      path_bytes_ += live->item.path.size();
      by_path_.assign(live);
      continue;
    }
    // A pinned version still holds the record as it was (see set_path).
    records_.splice(std::next(live), fresh, record);
    record->added = version_;
    record->left = still_listed;
    by_primary_id_.repoint(live, record);
    by_secondary_id_.repoint(live, record);
    by_path_.assign(record);
    ++size_;
    path_bytes_ += record->item.path.size();
    leave(live);
  }
  for (const live_position pos : planned.removed) leave(changeable(pos));
}

}  // namespace velmora::store
