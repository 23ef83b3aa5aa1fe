// The in-memory resource list: records in the order they were added, found
// by either identifier or by path through three indexes.
#ifndef VELMORA_STORE_RCLIST_H
#define VELMORA_STORE_RCLIST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/rclist_index.h"
#include "store/rclist_item.h"

namespace velmora::store {

// Positions (iterators) stay valid while other records are appended or
// removed, until their own record is removed or the list is cleared. Each
// index holds at most one position per key; a later record with an equal key
// takes the entry over (see append). Not thread-safe.
//
// Versions. A reader that must see the list as it is now, across later
// changes, pins the current version (pin()) and walks it (walk()). Until it
// unpins it, a change keeps what it removes or re-paths where it is, out of
// the indexes and marked with the version that it left, and a re-pathed
// record gets a new node beside its old one: the records of a pinned version
// stay in place and unchanged, so that a walker may read a record it was
// handed without holding the list. Without pins, records change in place and
// removed ones are freed at once. Walking, finding and iterating read the
// list; every other operation changes it.
class rclist {
 public:
  using version = std::uint64_t;

  // The records now in the list, in list order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = rclist_item;
    using difference_type = std::ptrdiff_t;
    using pointer = const rclist_item*;
    using reference = const rclist_item&;

    const_iterator() = default;
    reference operator*() const noexcept { return at_->item; }
    pointer operator->() const noexcept { return &at_->item; }
    const_iterator& operator++() noexcept {
      ++at_;
      skip_left();
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.at_ == b.at_;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) noexcept {
      return a.at_ != b.at_;
    }

   private:
    friend class rclist;
    const_iterator(record_nodes::const_iterator at, record_nodes::const_iterator end) noexcept
        : at_(at), end_(end) {
      skip_left();
    }
    // At a record known to be in the list (one an index holds): nothing to
    // step over, and its node is not read here.
    struct listed {};
    const_iterator(record_nodes::const_iterator at, record_nodes::const_iterator end,
                   listed) noexcept
        : at_(at), end_(end) {}
    // Steps over records that only pinned versions still hold.
    void skip_left() noexcept {
      while (at_ != end_ && at_->left != still_listed) ++at_;
    }
    record_nodes::const_iterator at_;
    record_nodes::const_iterator end_;
  };

  rclist();
  // A list of `records`, in their order, indexed as if appended one by one.
  explicit rclist(record_nodes&& records);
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
  void clear();

  // Sizes the indexes for `count` records, so a load does not rehash.
  void reserve(std::size_t count);

  // Asks for what a walk over every record reads (each node's links and
  // versions, and its record's path) ahead of the walk, where all of it fits
  // in the caches; the walk's steps, each waiting for the one before, then
  // find it there. A hint: nothing changes.
  void warm_for_walk() const noexcept;

  const_iterator begin() const noexcept { return {records_.begin(), records_.end()}; }
  const_iterator end() const noexcept { return {records_.end(), records_.end()}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The bytes of every listed path, for sizing the store file.
  std::uint64_t path_bytes() const noexcept { return path_bytes_; }
  // False while no two records have ever shared a key since the list was
  // made or cleared: every record then holds the entry under each of its
  // keys, as after appending the records one by one.
  bool may_share_keys() const noexcept { return may_share_keys_; }

  // Bytes held by the three indexes (records excluded), for measurements.
  std::size_t index_bytes() const noexcept;

  // Versions (see above). pin() gives the version that the list is now;
  // each pin needs its unpin(). Throws std::bad_alloc.
  version pin();
  void unpin(version pinned) noexcept;
  // Frees the records that left the list and that no pinned version holds.
  void release_unpinned() noexcept;
  // How many records that left the list are still kept (for tests).
  std::size_t kept_for_pins() const noexcept { return left_.size(); }

  // Where a walk over a pinned version stands: at a record of that version,
  // or at the end.
  using walk_position = record_nodes::const_iterator;
  walk_position walk_start(version pinned) const noexcept;
  bool walk_ended(walk_position at) const noexcept { return at == records_.end(); }
  // Puts the records of version `pinned` from `at` on into `out`, at most
  // `space` of them, sets `taken` to their number and gives the position
  // after them.
  walk_position walk(walk_position at, version pinned, const rclist_item** out, std::size_t space,
                     std::size_t& taken) const noexcept;

  // Room in the indexes for `more` records, made aside (it reads the list
  // and changes nothing: a change may prepare it while readers go on), and
  // taken in a moment by take_room() when no change came in between.
  struct room {
    rclist_index<primary_id_key>::table by_primary_id;
    rclist_index<secondary_id_key>::table by_secondary_id;
    rclist_index<path_key>::table by_path;
  };
  room make_room(std::size_t more) const;
  // Leaves the replaced tables in `made`, to be freed after the moment.
  void take_room(room& made) noexcept;

  // A reload's small difference (rclist_update.cpp): how this list becomes a
  // store's records by removing, adding and re-pathing only the records that
  // differ. Records that are the same keep their place and their index
  // entries.
  using live_position = record_nodes::const_iterator;
  struct update {
    std::vector<live_position> removed;
    // A live record and the record of `records` that holds its new path.
    std::vector<std::pair<live_position, record_nodes::iterator>> repathed;
    // A record of `records` and the live record that it goes before (or the end).
    std::vector<std::pair<record_nodes::iterator, live_position>> added;
    record_nodes records;  // the added and re-pathed records, in file order
    room indexes;
  };
  // What keeps the list still for a moment while a difference reads it and
  // other threads may change it (the caller's lock, taken shared).
  class reading_lock {
   public:
    virtual void lock_shared() noexcept = 0;
    virtual void unlock_shared() noexcept = 0;

   protected:
    ~reading_lock() = default;
  };
  class difference;
  // Makes this list exactly the store's records, as a list built from them
  // would be, when no change came since the plan (see difference::plan).
  // Throws std::bad_alloc (before any change) only while a version is pinned.
  void apply_update(update& planned);

 private:
  using position = record_nodes::iterator;
  bool locate(const rclist_item& key, index_kind kind, position& out) const noexcept;
  // Indexes the record at `pos` under its three keys.
  void index(position pos);
  // A change begins: while a version is pinned, what it does goes into a
  // new one.
  void begin_change() noexcept;
  // The record at `pos`, out of the indexes already, leaves the list: it is
  // destroyed, or kept for the pinned versions (after reserve_left()).
  void leave(position pos) noexcept;
  void reserve_left(std::size_t more);
  bool pinned() const noexcept { return !pins_.empty(); }
  // The same position, for changing the record there: erasing an empty
  // range changes nothing and gives it.
  position changeable(live_position at) noexcept { return records_.erase(at, at); }
  bool holds(version v, const listed_record& record) const noexcept {
    return record.added <= v && v < record.left;
  }
  // walk(), giving positions.
  walk_position walk(walk_position at, version pinned, live_position* out, std::size_t space,
                     std::size_t& taken) const noexcept;
  template <class Put>
  walk_position walk_to(walk_position at, version pinned, std::size_t space, std::size_t& taken,
                        Put put) const noexcept;

  // Live records, and those that left but that a pinned version still holds.
  record_nodes records_;
  rclist_index<primary_id_key> by_primary_id_;
  rclist_index<secondary_id_key> by_secondary_id_;
  rclist_index<path_key> by_path_;
  std::size_t size_ = 0;
  std::uint64_t path_bytes_ = 0;
  bool may_share_keys_ = false;
  version version_ = 0;
  std::vector<version> pins_;   // one entry per pin, in no order
  std::vector<position> left_;  // records that left while a version was pinned
};

// The finds are defined here, in line, so that a caller's lookup is one body
// with the index's probe: a call and its saved registers more made a lookup
// at 100k records about 10 ns slower. find() goes straight to each key's own
// find rather than through locate(): its position handed back through memory
// and its three probes in one body cost a lookup by path about 20 ns more.
inline rclist::const_iterator rclist::find(const rclist_item& key, index_kind kind) const {
  switch (kind) {
    case index_kind::by_primary_id: return find_by_primary_id(key.primary_id);
    case index_kind::by_secondary_id: return find_by_secondary_id(key.secondary_id);
    case index_kind::by_path: return find_by_path(key.path);
  }
  return end();
}

inline rclist::const_iterator rclist::find_by_primary_id(const res_id& id) const {
  position pos;
  return by_primary_id_.find(id, pos)
             ? const_iterator(pos, records_.end(), const_iterator::listed{})
             : end();
}

inline rclist::const_iterator rclist::find_by_secondary_id(const res_id& id) const {
  position pos;
  return by_secondary_id_.find(id, pos)
             ? const_iterator(pos, records_.end(), const_iterator::listed{})
             : end();
}

inline rclist::const_iterator rclist::find_by_path(std::string_view path) const {
  position pos;
  return by_path_.find(path, pos) ? const_iterator(pos, records_.end(), const_iterator::listed{})
                                  : end();
}

// A reload's difference, found while the store's records arrive in file
// order: each is compared in place with the record that a pinned version of
// the list holds at that point, and only those that differ are copied. The
// result must be exactly the list that appending the store's records one by
// one gives (see rclist_update.cpp): an update that changes the list in
// place, when the difference is small and simple enough, or else every
// record in file order, for a list built afresh.
//
// The list may be changed by other threads meanwhile: the difference reads
// the records of version `pinned` (which the caller keeps pinned until the
// difference ends), and where it must read the list itself it holds `lock`
// shared for a moment. Its update then only holds where no change came
// since `pinned`, which plan() finds out.
class rclist::difference {
 public:
  // Gives up on an update once the store differs in more than `most_changes`
  // records.
  difference(const rclist& list, version pinned, std::size_t most_changes, reading_lock& lock);
  difference(const difference&) = delete;
  difference& operator=(const difference&) = delete;

  // The store's records start again from the first.
  void restart() noexcept;
  // The store's next record, with the note of its file check to keep with
  // it (`vouched` of listed_record; 0 for none, which leaves a note that a
  // record kept in place has as it is). Throws std::bad_alloc.
  void add(const record_view& record, std::uint64_t vouched = 0);
  // Decides whether a store's record is kept (a reload's file check).
  class record_check {
   public:
    // True to keep `record`, with in `vouched` the note to keep with it.
    virtual bool keeps(const record_view& record, std::uint64_t& vouched) = 0;

   protected:
    ~record_check() = default;
  };
  // The store's next record where `check` keeps it, as add() takes it; false
  // where it drops it. Where the record is the pinned version's next record
  // unchanged, or where the list holds its path with its size, and the note
  // there is `current`, it is kept without asking `check`. Throws
  // std::bad_alloc.
  bool add_checked(const record_view& record, std::uint64_t current, record_check& check);
  // No more records: the rest of the pinned version leaves the list.
  void finish();

  // The update that makes the list the store's records; nothing where a
  // change came since `pinned`, or where the update would take more than
  // `most_changes` changes, change the order of the records that stay, or
  // involve keys that records share, in the list or in the store. To be
  // called once, after finish(), while no other change can come (the
  // manager's edit lock). Throws std::bad_alloc.
  std::optional<update> plan();
  // The store's records in file order, those that stayed the same copied
  // from the pinned version: what a list built afresh takes, where plan()
  // gave nothing. Throws std::bad_alloc.
  record_nodes records();

 private:
  enum class fate { removed, repathed };
  // A stretch of the store: `same` records that the pinned version holds one
  // after the other from `first`, then `copied` records of records_.
  struct stretch {
    live_position first;
    std::size_t same = 0;
    std::size_t copied = 0;
  };

  bool at_end();
  live_position at();
  void step();
  void fill();
  enum class holder_kind { none, pinned, later };
  holder_kind find_holder(const res_id& primary_id, live_position& out);
  // The record, copied to the end of records_.
  position copy(const record_view& record);
  void keep_same(live_position at);
  bool count_change() noexcept { return ++changes_ <= most_changes_; }
  bool remove(live_position at);
  bool repath(live_position at, const record_view& record);
  bool add_before(const record_view& record, live_position at);
  // The difference in records so far, or false to give the update up.
  bool differ(const record_view& record);
  bool brings_only_own_keys(const update& planned) const;
  // The note of the listed record that holds `record`'s path with its size,
  // or 0.
  std::uint64_t note_of_path(const record_view& record);

  static constexpr std::size_t piece_size = 256;

  const rclist& list_;
  const version pinned_;
  const std::size_t most_changes_;
  reading_lock& lock_;
  bool shared_keys_ = false;  // the list's, when the difference began
  bool given_up_ = false;     // no update: every record is copied
  std::size_t changes_ = 0;
  // Where the pinned version is read: a piece of its positions, taken under
  // the lock, and the position after them.
  std::array<live_position, piece_size> piece_{};
  std::size_t piece_count_ = 0;
  std::size_t piece_at_ = 0;
  bool started_ = false;
  walk_position after_piece_{};
  bool walked_ = false;
  bool after_same_ = false;    // the last record kept the record before `at` in place
  std::uint64_t vouched_ = 0;  // the note of the record being added
  std::vector<stretch> stretches_;
  record_nodes records_;
  update planned_;
  std::unordered_map<const listed_record*, fate> changed_;  // the live records that do not stay
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_H
