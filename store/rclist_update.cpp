// How a reload brings the list to the records of a changed store with small
// changes, instead of building it again: most reloads pick up another
// process's save of a few edits, and rebuilding the three indexes costs far
// more than finding those few. The store's records are compared as they are
// decoded, with the list's records in list order, so that a record that
// stayed the same costs a comparison and nothing is allocated for it.
//
// The result must be exactly the list that appending the store's records one
// by one gives: the same order, and under each key the entry of the last
// record that holds it. Kept records keep their entries, so that holds only
// while no key is shared: in the list (may_share_keys() false, so every
// record holds its own entries) and in the result (checked here for every
// key that a change brings in). And records that stay keep their places, so
// their order must be the store's. Anything else, and any difference larger
// than the caller allows, is left to a list built afresh, from the records
// that differed and copies of those that stayed the same.
#include <algorithm>
#include <shared_mutex>
#include <string>
#include <unordered_set>

#include "store/prefetch.h"
#include "store/rclist.h"

namespace velmora::store {

namespace {

bool same_but_path(const rclist_item& a, const record_view& b) noexcept {
  return a.file_size == b.file_size && a.primary_id == b.primary_id &&
         a.secondary_id == b.secondary_id && a.status == b.status;
}

bool same_record(const rclist_item& a, const record_view& b) noexcept {
  return same_but_path(a, b) && a.path == b.path;
}

// A key that a change brings into the result, told apart by its index.
std::string tagged(char index, const void* bytes, std::size_t length) {
  std::string key(1, index);
  key.append(static_cast<const char*>(bytes), length);
  return key;
}

}  // namespace

rclist::difference::difference(const rclist& list, version pinned, std::size_t most_changes,
                               reading_lock& lock)
    : list_(list), pinned_(pinned), most_changes_(most_changes), lock_(lock) {
  {
    const std::shared_lock<reading_lock> reading(lock_);
    // An empty list has nothing to keep in place.
    shared_keys_ = list_.may_share_keys_ || list_.empty();
  }
  restart();
}

void rclist::difference::restart() noexcept {
  given_up_ = shared_keys_;
  changes_ = 0;
  piece_count_ = piece_at_ = 0;
  started_ = walked_ = after_same_ = false;
  stretches_.clear();
  records_.clear();
  planned_.removed.clear();
  planned_.repathed.clear();
  planned_.added.clear();
  changed_.clear();
}

// ---------------------------------------------------------------------------
// The pinned version, a piece at a time.

void rclist::difference::fill() {
  piece_count_ = piece_at_ = 0;
  if (walked_) return;
  const std::shared_lock<reading_lock> reading(lock_);
  const walk_position from = started_ ? after_piece_ : list_.walk_start(pinned_);
  started_ = true;
  after_piece_ = list_.walk(from, pinned_, piece_.data(), piece_.size(), piece_count_);
  walked_ = list_.walk_ended(after_piece_);
}

bool rclist::difference::at_end() {
  if (piece_at_ == piece_count_) fill();
  return piece_at_ == piece_count_;
}

// The pinned version's record where the store's records have come to, or the
// end.
rclist::live_position rclist::difference::at() {
  return at_end() ? list_.records_.end() : piece_[piece_at_];
}

void rclist::difference::step() {
  ++piece_at_;
  // The record that comes a few steps on is compared soon: its path, a block
  // of its own, is asked for now, while this one is decoded and compared.
  constexpr std::size_t ahead = 8;
  if (piece_at_ + ahead < piece_count_) prefetch(piece_[piece_at_ + ahead]->item.path.data());
}

rclist::difference::holder_kind rclist::difference::find_holder(const res_id& primary_id,
                                                                live_position& out) {
  const std::shared_lock<reading_lock> reading(lock_);
  position found;
  if (!list_.by_primary_id_.find(primary_id, found)) return holder_kind::none;
  // A record that came after the pin: the list changed, and the update is
  // lost anyway.
  if (!list_.holds(pinned_, *found)) return holder_kind::later;
  out = found;
  return holder_kind::pinned;
}

// ---------------------------------------------------------------------------
// What becomes of each record.

rclist::position rclist::difference::copy(const record_view& record) {
  if (stretches_.empty()) stretches_.push_back(stretch{});
  records_.push_back(listed_record{record.made(), 0, still_listed, vouched_});
  ++stretches_.back().copied;
  after_same_ = false;
  return std::prev(records_.end());
}

void rclist::difference::keep_same(live_position at) {
  // A note that is not renewed stays as it was: one older than the current
  // mark is void anyway.
  if (vouched_ != 0) at->vouched = vouched_;
  if (!after_same_ || stretches_.empty()) stretches_.push_back(stretch{at, 0, 0});
  ++stretches_.back().same;
  after_same_ = true;
}

// Each change is counted first; false, and nothing done, once there are too
// many.
bool rclist::difference::remove(live_position at) {
  if (!count_change()) return false;
  planned_.removed.push_back(at);
  changed_.emplace(&*at, fate::removed);
  after_same_ = false;
  return true;
}

bool rclist::difference::repath(live_position at, const record_view& record) {
  if (!count_change()) return false;
  const position made = copy(record);
  planned_.repathed.emplace_back(at, made);
  changed_.emplace(&*at, fate::repathed);
  return true;
}

bool rclist::difference::add_before(const record_view& record, live_position at) {
  if (!count_change()) return false;
  planned_.added.emplace_back(copy(record), at);
  return true;
}

// True when the record was kept or copied; false, and nothing done for it,
// where the update is to be given up.
bool rclist::difference::differ(const record_view& record) {
  if (!at_end() && same_record(at()->item, record)) {
    keep_same(at());
    step();
    return true;
  }
  if (!at_end() && same_but_path(at()->item, record)) {
    if (!repath(at(), record)) return false;
    step();
    return true;
  }
  live_position held;
  switch (find_holder(record.primary_id, held)) {
    case holder_kind::none: return add_before(record, at());
    case holder_kind::later: return false;
    case holder_kind::pinned: break;
  }
  // A live record has this primary_id: it must still lie ahead, and the
  // records up to it leave. One that lay behind, or that a change took
  // already, means that the order changed or that the store repeats it.
  if (changed_.count(&*held) != 0) return false;
  for (; !at_end() && at() != held; step())
    if (!remove(at())) return false;
  if (at_end()) return false;
  if (same_record(at()->item, record)) {
    keep_same(at());
  } else if (same_but_path(at()->item, record)) {
    if (!repath(at(), record)) return false;
  } else {
    // The same primary_id with other values: another record in its place.
    if (!remove(at()) || !add_before(record, at())) return false;
  }
  step();
  return true;
}

bool rclist::difference::add_checked(const record_view& record, std::uint64_t current,
                                     record_check& check) {
  std::uint64_t vouched = 0;
  if (!given_up_ && !at_end() && same_record(at()->item, record)) {
    // The pinned version's next record, unchanged: kept in place, as differ()
    // would keep it, after the check where its note is not current.
    if (at()->vouched != current) {
      if (!check.keeps(record, vouched)) return false;
      if (vouched != 0) at()->vouched = vouched;
    }
    keep_same(at());
    step();
    return true;
  }
  // Elsewhere in the list, a record of the same path and size may hold the
  // note already, which speaks of them alone.
  if (note_of_path(record) == current) vouched = current;
  else if (!check.keeps(record, vouched)) return false;
  add(record, vouched);
  return true;
}

std::uint64_t rclist::difference::note_of_path(const record_view& record) {
  const std::shared_lock<reading_lock> reading(lock_);
  position found;
  if (!list_.by_path_.find(record.path, found)) return 0;
  return found->item.file_size == record.file_size ? found->vouched : 0;
}

void rclist::difference::add(const record_view& record, std::uint64_t vouched) {
  vouched_ = vouched;
  if (!given_up_ && differ(record)) return;
  given_up_ = true;
  copy(record);
}

void rclist::difference::finish() {
  for (; !given_up_ && !at_end(); step())
    if (!remove(at())) given_up_ = true;
}

// ---------------------------------------------------------------------------
// The results.

// No key that a change brings in may be held by another record of the
// result: neither by a live record that keeps it nor by another change. A
// re-pathed record keeps its identifiers and gives its old path up.
bool rclist::difference::brings_only_own_keys(const update& planned) const {
  std::unordered_set<std::string> brought;
  const auto held = [&](bool found, position holder, bool key_is_path) {
    if (!found) return false;
    const auto it = changed_.find(&*holder);
    if (it == changed_.end()) return true;
    return it->second == fate::repathed && !key_is_path;
  };
  const auto bring = [&](char index, bool found, position holder, const void* key,
                         std::size_t length) {
    return !held(found, holder, index == 'p') && brought.insert(tagged(index, key, length)).second;
  };
  position holder;
  for (const auto& [record, before] : planned.added) {
    const rclist_item& r = record->item;
    if (!bring('1', list_.by_primary_id_.find(r.primary_id, holder), holder, r.primary_id.data(),
               res_id::size) ||
        !bring('2', list_.by_secondary_id_.find(r.secondary_id, holder), holder,
               r.secondary_id.data(), res_id::size) ||
        !bring('p', list_.by_path_.find(r.path, holder), holder, r.path.data(), r.path.size()))
      return false;
  }
  for (const auto& [live, record] : planned.repathed) {
    const std::string& path = record->item.path;
    if (!bring('p', list_.by_path_.find(path, holder), holder, path.data(), path.size()))
      return false;
  }
  return true;
}

std::optional<rclist::update> rclist::difference::plan() {
  // Read under the caller's lock, which keeps every change out: with the
  // version pinned, each change since the pin moved it on.
  if (given_up_ || list_.version_ != pinned_ || !brings_only_own_keys(planned_))
    return std::nullopt;
  planned_.indexes = list_.make_room(planned_.added.size());
  planned_.records.splice(planned_.records.end(), records_);
  stretches_.clear();
  return std::move(planned_);
}

record_nodes rclist::difference::records() {
  record_nodes all;
  for (const stretch& s : stretches_) {
    // The pinned version's records stay as they are: copied outside the lock.
    walk_position from = s.first;
    for (std::size_t left = s.same; left > 0;) {
      std::size_t taken = 0;
      {
        const std::shared_lock<reading_lock> reading(lock_);
        from = list_.walk(from, pinned_, piece_.data(), std::min(left, piece_.size()), taken);
      }
      if (taken == 0) break;
      for (std::size_t i = 0; i < taken; ++i)
        all.push_back(listed_record{piece_[i]->item, 0, still_listed, piece_[i]->vouched});
      left -= taken;
    }
    // The last stretch's copies are all that is left of them: taken at once.
    if (&s == &stretches_.back()) {
      all.splice(all.end(), records_);
      break;
    }
    auto copied_end = records_.begin();
    std::advance(copied_end, static_cast<std::ptrdiff_t>(s.copied));
    all.splice(all.end(), records_, records_.begin(), copied_end);
  }
  stretches_.clear();
  return all;
}

// ---------------------------------------------------------------------------
// Applying an update.

void rclist::apply_update(update& planned) {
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
    records_.splice(before, planned.records, record);
    record->added = version_;
    record->left = still_listed;
    index(record);
  }
  for (const auto& [planned_live, record] : planned.repathed) {
    const position live = changeable(planned_live);
    if (!pinned()) {
      path_bytes_ -= live->item.path.size();
      live->item.path = std::move(record->item.path);
      live->vouched = record->vouched;
      path_bytes_ += live->item.path.size();
      by_path_.assign(live);
      continue;
    }
    // A pinned version still holds the record as it was (see set_path).
    records_.splice(std::next(live), planned.records, record);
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
