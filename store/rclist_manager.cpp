#include "store/rclist_manager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "store/file_check.h"

namespace velmora::store {

namespace {

// The manager that the owners share, unset until the first one makes it.
// The lock makes one owner's look and the making of a fresh manager one step,
// so that owners that come at once on several threads share one manager.
// Both live at namespace scope, made before the module runs: a function's
// static would be made under the C++ runtime's guard, whose mutex the Windows
// runtime allocates at its first use and never frees, a block that each load
// of the module would leave on the heap.
platform::rw_lock instance_lock;
std::weak_ptr<rclist_manager> shared_manager;

rclist_item key_with_primary_id(const res_id& id) {
  rclist_item key;
  key.primary_id = id;
  return key;
}

rclist_item key_with_secondary_id(const res_id& id) {
  rclist_item key;
  key.secondary_id = id;
  return key;
}

// The store's named mutex, owned by the calling thread when this call
// created it; why there is none.
platform::named_mutex open_store_mutex(std::string& why_none) {
  return platform::named_mutex::create_or_open(store_mutex_name, true, &why_none);
}

// A store that differs from the list in more records than this is not
// changed into it record by record: a list of its own is built aside and put
// in its place in one step, so that no change holds the data lock for long.
constexpr std::size_t most_changes_in_place = 256;

// The data lock, shared, as a reload's difference takes it for a moment to
// read the list beside lookups and edits.
class shared_reading final : public rclist::reading_lock {
 public:
  explicit shared_reading(platform::rw_lock& lock) noexcept : lock_(lock) {}
  void lock_shared() noexcept override { lock_.lock_shared(); }
  void unlock_shared() noexcept override { lock_.unlock_shared(); }

 private:
  platform::rw_lock& lock_;
};

// Hands a reload's records to its difference from the list; with
// `drop_stale`, a record whose file is missing or has another size is
// dropped (the file check); one whose file cannot be looked at now is kept.
class reload_sink final : public record_sink, private rclist::difference::record_check {
 public:
  reload_sink(rclist::difference& records, bool drop_stale, verification_cache& files)
      : records_(records), drop_stale_(drop_stale), files_(files) {}

  void begin() override {
    records_.restart();
    dropped_ = false;
  }
  void expect(std::size_t count) override {
    if (drop_stale_) files_.expect(count);
  }
  void add(rclist_item&& item) override { add_view(record_view::of(item)); }
  void add_view(const record_view& record) override {
    if (!drop_stale_) return records_.add(record);
    // A record that stays as the list holds it, and whose answer the cache
    // still holds (its mark has not moved since the record's note was made),
    // is kept without asking: the cache would give the expected size.
    mark_ = files_.epoch();
    if (!records_.add_checked(record, mark_, *this)) dropped_ = true;
  }

  bool dropped() const noexcept { return dropped_; }

 private:
  // The reload's check: the size that a search finds, remembered where the
  // kernel's notifications vouch for it.
  bool keeps(const record_view& record, std::uint64_t& vouched) override {
    path_.assign(record.path);
    bool held = false;
    if (!check_file(record.file_size, files_.look_up(path_, record.file_size, held)).reload_keeps)
      return false;
    // The mark read before the answer: one that moved meanwhile leaves the
    // note void. A look that could not tell is never held, so the next
    // reload asks again.
    vouched = held ? mark_ : 0;
    return true;
  }

  rclist::difference& records_;
  const bool drop_stale_;
  verification_cache& files_;
  std::string path_;  // the path checked, in one buffer for the whole read
  std::uint64_t mark_ = 0;
  bool dropped_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The process-wide instance.

std::shared_ptr<rclist_manager> rclist_manager::create_instance() {
  const std::lock_guard<platform::rw_lock> guard(instance_lock);
  std::shared_ptr<rclist_manager> living = shared_manager.lock();
  if (living) return living;
  // Its own block for the count, not make_shared's one block: the manager's
  // memory goes with its last owner, whatever the weak pointer keeps.
  living = std::shared_ptr<rclist_manager>(new rclist_manager());
  shared_manager = living;
  return living;
}

rclist_manager* rclist_manager::instance() noexcept {
  std::shared_ptr<rclist_manager> living;
  {
    const std::lock_guard<platform::rw_lock> guard(instance_lock);
    living = shared_manager.lock();
  }
  // Let go outside the lock, as any owner does.
  return living.get();
}

// ---------------------------------------------------------------------------
// Construction and the location.

rclist_manager::rclist_manager() : gate_(open_store_mutex(why_no_mutex_), store_mutex_name) {
  // When this process created the mutex it owns it here, so the location is
  // chosen (and an empty store file created) before anyone else can edit.
  // Without it the location is chosen all the same, and the gate asks for
  // the mutex again at each bracket while the store lies in the system
  // location.
  const bool system_location = choose_location();
  in_system_location_ = system_location;
  gate_.end_construction(system_location ? update_gate::named_mutex_use::keep
                                         : update_gate::named_mutex_use::give_up);
  if (!system_location) why_no_mutex_.clear();
  else if (!gate_.uses_named_mutex() && why_no_mutex_.empty())
    why_no_mutex_ = "the named mutex cannot be created or opened";
}

rclist_manager::~rclist_manager() = default;  // closes the mutex, saves nothing

bool rclist_manager::choose_location() {
  store_place place = choose_store_place();
  store_path_ = std::move(place.path);
  why_not_system_ = std::move(place.why_not_system);
  // A probe that failed for a reason that passes leaves the store unknown:
  // no save writes over it until a load has read it.
  if (place.unread) last_load_ = load_outcome::unreadable;
  return place.in_system_location;
}

void rclist_manager::use_executable_location() { store_path_ = executable_store_path(); }

unsigned rclist_manager::read_version() const { return probe_version(store_path_).version; }

void rclist_manager::leave_system_location() {
  {
    const std::unique_lock<platform::rw_lock> guard(data_lock_);
    why_not_system_ =
        "its store came to hold a version above " + std::to_string(highest_system_version);
    use_executable_location();
    in_system_location_ = false;
  }
  // The file there was never read: it is overwritten, as a move means.
  last_load_ = load_outcome::absent;
  // Inside an update this thread owns the mutex: the gate gives back every
  // count of it, or the processes waiting for it would wait forever, and
  // keeps the bracket closed to this process's other threads. A thread of
  // this process that waits for the mutex meanwhile is waited for, not
  // woken: the handle stays open until it got the mutex and gave it back.
  gate_.stop_using_named_mutex();
}

std::string rclist_manager::why_no_mutex() const {
  const bool serialised = gate_.uses_named_mutex();
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  return no_mutex_reason(serialised);
}

std::string rclist_manager::no_mutex_reason(bool serialised) const {
  // The construction's reason, for as long as a bracket has not had the
  // mutex since and the store lies where it is wanted.
  return serialised || !in_system_location_ ? std::string() : why_no_mutex_;
}

rclist_manager::place_report rclist_manager::describe_place() const {
  place_report place;
  // A question to the system, asked now: a process may turn it on or off.
  place.writes_virtualised = platform::writes_virtualised();
  {
    const std::shared_lock<platform::rw_lock> guard(data_lock_);
    place.store_path = store_path_;
    place.in_system_directory = in_system_location_;
    place.serialised = gate_.uses_named_mutex(place.why_session_only);
    place.why_not_system = why_not_system_;
    place.why_no_mutex = no_mutex_reason(place.serialised);
    place.damaged_copy = damaged_copy_;
  }
  return place;
}

// ---------------------------------------------------------------------------
// Locking, loading and saving.

void rclist_manager::lock() {
  // Not under the data lock: the wait lasts as long as another bracket. An
  // abandoned mutex is owned as well, and the store's check guards against a
  // half-done update.
  gate_.enter();
  load();
}

void rclist_manager::unlock() { gate_.leave(); }

void rclist_manager::load() { load(stale_records::drop); }

void rclist_manager::load_without_file_check() { load(stale_records::keep); }

void rclist_manager::load(stale_records stale) {
  const std::lock_guard<platform::rw_lock> disk(io_lock_);
  // While the remembered write is not settled, each look that finds the file
  // unchanged (its header read as well) is a later look at the same file,
  // so the file settles once it has stayed unchanged for long enough.
  const bool settled = is_settled(signature_);
  const std::uint64_t looked_at = settled ? 0 : platform::current_file_time();
  platform::file_attributes now;
  if (platform::query_file_attributes(store_path_, now) &&
      is_unchanged(signature_, now, store_path_)) {
    if (!settled) signature_.looked_at = looked_at;
    return;
  }
  reload(stale);
}

// A reload's pin of the list that it compares the store with: the records of
// that version stay where they are, unchanged, until it lets go.
struct rclist_manager::pinned_list {
  explicit pinned_list(rclist_manager& owner) : manager(owner) {
    const std::unique_lock<platform::rw_lock> guard(manager.data_lock_);
    list = manager.list_;
    version = list->pin();
  }
  ~pinned_list() {
    if (!held) return;
    // What only this pin held goes now, unless a change is under way: that
    // change frees it when it lands.
    std::unique_lock<platform::rw_lock> editing(manager.edit_lock_, std::try_to_lock);
    const std::unique_lock<platform::rw_lock> guard(manager.data_lock_);
    list->unpin(version);
    if (editing.owns_lock()) list->release_unpinned();
  }
  pinned_list(const pinned_list&) = delete;
  pinned_list& operator=(const pinned_list&) = delete;
  // Under the data lock, held alone.
  void let_go() noexcept {
    list->unpin(version);
    held = false;
  }

  rclist_manager& manager;
  std::shared_ptr<rclist> list;
  rclist::version version = 0;
  bool held = true;
};

void rclist_manager::reload(stale_records stale) {
  // The clock is read before the file's attributes are, so that every write
  // after that query is stamped no earlier than this, less a tick.
  const std::uint64_t looked_at = platform::current_file_time();
  const bool drop_stale = stale == stale_records::drop;
  if (drop_stale) keep_vouched_answers();
  // Changes that were not saved are lost here: the list becomes the file's.
  // The store's records are compared as they arrive with the list as it is
  // now, pinned, while lookups and edits go on.
  pinned_list pinned(*this);
  shared_reading reading(data_lock_);
  rclist::difference records(*pinned.list, pinned.version, most_changes_in_place, reading);
  reload_sink sink(records, drop_stale, verified_files_);
  load_result loaded = load_store(store_path_, sink);
  if (loaded.outcome == load_outcome::absent) {
    switch (restore_replaced_store(store_path_)) {
      case aside_state::restored: loaded = load_store(store_path_, sink); break;
      // The list lies aside, to be put back: not a store that is not there.
      case aside_state::pending: loaded.outcome = load_outcome::unreadable; break;
      case aside_state::none: break;
    }
  }
  try {
    take_records(records, pinned, keeps_records(loaded) && sink.dropped());
  } catch (...) {
    // No memory for the new list: the old one stays, and no save writes it
    // over the store until a later load got through.
    last_load_ = load_outcome::unreadable;
    signature_.known = false;
    return;
  }
  last_load_ = loaded.outcome;
  switch (loaded.outcome) {
    case load_outcome::loaded:
    case load_outcome::damaged:
      remember(loaded.attributes, loaded.head, loaded.head_length, looked_at);
      break;
    case load_outcome::absent:
    case load_outcome::unreadable:
      // Nothing to remember: the next load reads the file again.
      signature_.known = false;
      break;
  }
}

void rclist_manager::keep_vouched_answers() {
  verified_files_.refresh();
  // The notes of the list's records (listed_record::vouched) that still hold
  // carry the cache's mark now, and were made at this check or since the
  // mark was last seen to move: at the last check at the earliest. The cache
  // keeps what they rest on until the mark moves on.
  const std::uint64_t pass = verified_files_.passes();
  const std::uint64_t mark = verified_files_.epoch();
  if (mark != vouched_mark_) {
    vouched_mark_ = mark;
    vouched_since_ = last_check_pass_ != 0 ? last_check_pass_ : pass;
    verified_files_.keep_held_since(vouched_since_);
  }
  last_check_pass_ = pass;
}

void rclist_manager::take_records(rclist::difference& records, pinned_list& pinned,
                                  bool dropped_stale) {
  std::optional<rclist::update> update;  // freed after the locks are let go
  records.finish();
  {
    const std::lock_guard<platform::rw_lock> editing(edit_lock_);
    update = records.plan();
    if (update) {
      const std::unique_lock<platform::rw_lock> guard(data_lock_);
      // Without this reload's pin, records that no walk holds change in place.
      pinned.let_go();
      list_->apply_update(*update);
      list_->release_unpinned();
      dirty_ = dropped_stale;
      return;
    }
  }
  // Built aside while lookups and edits go on; an edit of the old list made
  // meanwhile is lost with it, as unsaved edits are at any reload.
  auto built = std::make_shared<rclist>(records.records());
  std::shared_ptr<rclist> replaced;  // freed after the locks, unless a walk holds it
  const std::lock_guard<platform::rw_lock> editing(edit_lock_);
  const std::unique_lock<platform::rw_lock> guard(data_lock_);
  pinned.let_go();
  replaced = std::exchange(list_, std::move(built));
  dirty_ = dropped_stale;
}

void rclist_manager::remember(const platform::file_attributes& attributes,
                              const std::array<std::uint8_t, header_size>& head,
                              std::optional<std::size_t> head_length, std::uint64_t looked_at) {
  signature_.known = true;
  signature_.attributes = attributes;
  signature_.looked_at = looked_at;
  signature_.header = head;
  signature_.header_length = head_length;
}

void rclist_manager::remember_file_as_is() {
  const std::uint64_t looked_at = platform::current_file_time();
  std::array<std::uint8_t, header_size> head{};
  const std::optional<std::size_t> length = read_store_head(store_path_, head);
  platform::file_attributes now;
  if (!length || !platform::query_file_attributes(store_path_, now)) return;
  remember(now, head, length, looked_at);
  signature_.age_trusted = false;  // the header decides at every look
}

bool rclist_manager::remember_save(const std::array<std::uint8_t, header_size>& head) {
  const std::uint64_t looked_at = platform::current_file_time();
  platform::file_attributes now;
  if (!platform::query_file_attributes(store_path_, now)) return false;
  remember(now, head, header_size, looked_at);
  return true;
}

void rclist_manager::save() {
  const std::lock_guard<platform::rw_lock> disk(io_lock_);
  std::uint64_t edits_before = 0;
  {
    const std::shared_lock<platform::rw_lock> guard(data_lock_);
    if (!dirty_) return;
    edits_before = edits_;
  }
  // A store that is there but was not read may hold anything: writing the
  // list over it could erase records that nobody has seen.
  if (last_load_ == load_outcome::unreadable) return;
  // Also where the system directory's store has no named mutex: a later
  // release's file is never written over.
  if (in_system_location_ && read_version() > highest_system_version) leave_system_location();
  // The list as it is now, written while edits go on beside the save.
  record_walk walk(*this);
  if (!write_file(walk)) return;
  const std::unique_lock<platform::rw_lock> guard(data_lock_);
  // An edit that came after the count was read may not be in the file.
  if (edits_ == edits_before) dirty_ = false;
}

bool rclist_manager::write_file(record_pieces& records) {
  const std::uint64_t began = platform::current_file_time();
  save_options options;
  options.keep_damaged_copy = last_load_ == load_outcome::damaged;
  options.replace = replace_;
  // Leftovers come only from a saver killed in the middle, and in a system
  // directory of thousands of files the look for them costs about a
  // millisecond under Wine: once for each store this manager saves is enough.
  options.remove_leftovers = leftovers_removed_from_ != store_path_;
  const save_result saved = save_store(store_path_, records, options);
  if (saved.outcome == save_outcome::refused || saved.outcome == save_outcome::failed) {
    // A rewrite in place that failed may have left the file neither the old
    // list nor this one; reading it back would lose this list for a damaged
    // file. The file as it is now counts as seen, so the next lock keeps this
    // list (still dirty) for a later save, unless another process writes the
    // store meanwhile.
    if (saved.in_place) remember_file_as_is();
    return false;
  }
  leftovers_removed_from_ = store_path_;
  // The file is this list now; a damaged one it replaced is in its copy.
  last_load_ = load_outcome::loaded;
  if (!saved.damaged_copy.empty()) {
    const std::unique_lock<platform::rw_lock> guard(data_lock_);
    damaged_copy_ = saved.damaged_copy;
  }
  if (remember_save(saved.header)) {
    // Our own write cannot be old: if it looks so, the file system's clock
    // runs behind ours and the age of this file proves nothing.
    const std::uint64_t written = signature_.attributes.write_time;
    signature_.age_trusted = !lies_settled_before(written, began);
  }
  return saved.outcome == save_outcome::saved;
}

// ---------------------------------------------------------------------------
// Edits.

template <class Decide, class Change>
bool rclist_manager::change_list(Decide&& decide, Change&& change) {
  const std::lock_guard<platform::rw_lock> editing(edit_lock_);
  // Decided reading the list under the edit lock alone: an edit that finds
  // nothing to do never keeps a lookup waiting.
  if (!decide(std::as_const(*list_))) return false;
  rclist::room room = list_->make_room(1);
  const std::unique_lock<platform::rw_lock> guard(data_lock_);
  list_->take_room(room);
  const bool changed = change(*list_);
  if (changed) {
    dirty_ = true;
    ++edits_;
  }
  list_->release_unpinned();
  return changed;
}

namespace {

// The decision of an edit that always changes the list.
bool always(const rclist&) noexcept { return true; }

}  // namespace

bool rclist_manager::add_item(std::uint64_t file_size, const res_id& primary_id,
                              const res_id& secondary_id, std::uint8_t status, std::string path) {
  if (!path_is_storable(path)) return false;
  rclist_item item;
  item.file_size = file_size;
  item.primary_id = primary_id;
  item.secondary_id = secondary_id;
  item.status = status;
  item.path = std::move(path);
  bool appended = false;
  change_list(always, [&](rclist& list) {
    const rclist_item key = key_with_primary_id(primary_id);
    if (list.find(key, index_kind::by_primary_id) != list.end()) {
      // Only the path of the listed record changes; the other values are dropped.
      list.set_path(key, index_kind::by_primary_id, std::move(item.path));
      return true;
    }
    list.append(std::move(item));
    appended = true;
    return true;
  });
  return appended;
}

bool rclist_manager::remove_by_primary_id(const res_id& primary_id) {
  const rclist_item key = key_with_primary_id(primary_id);
  return change_list(
      [&](const rclist& list) { return list.find(key, index_kind::by_primary_id) != list.end(); },
      [&](rclist& list) { return list.erase(key, index_kind::by_primary_id); });
}

bool rclist_manager::remove_by_secondary_id(const res_id& secondary_id) {
  const rclist_item key = key_with_secondary_id(secondary_id);
  return change_list(
      [&](const rclist& list) { return list.find(key, index_kind::by_secondary_id) != list.end(); },
      [&](rclist& list) { return list.erase(key, index_kind::by_secondary_id); });
}

bool rclist_manager::set_path_by_primary_id(std::uint64_t, const res_id& primary_id, const res_id&,
                                            std::uint8_t, std::string path) {
  if (!path_is_storable(path)) return false;
  const rclist_item key = key_with_primary_id(primary_id);
  return change_list(
      [&](const rclist& list) { return list.find(key, index_kind::by_primary_id) != list.end(); },
      [&](rclist& list) { return list.set_path(key, index_kind::by_primary_id, std::move(path)); });
}

bool rclist_manager::set_path_by_secondary_id(std::uint64_t, const res_id&,
                                              const res_id& secondary_id, std::uint8_t,
                                              std::string path) {
  if (!path_is_storable(path)) return false;
  const rclist_item key = key_with_secondary_id(secondary_id);
  return change_list(
      [&](const rclist& list) { return list.find(key, index_kind::by_secondary_id) != list.end(); },
      [&](rclist& list) {
        return list.set_path(key, index_kind::by_secondary_id, std::move(path));
      });
}

// ---------------------------------------------------------------------------
// Lookups.

std::uint8_t rclist_manager::find_item(rclist_item& key, index_kind kind) const {
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found = list_->find(key, kind);
  if (found == list_->end()) return not_found_status;
  key = *found;
  return key.status;
}

bool rclist_manager::query_by_primary_id(const res_id& primary_id, std::uint64_t& file_size,
                                         res_id& secondary_id, std::uint8_t& status,
                                         std::string& path) const {
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found =
      list_->find(key_with_primary_id(primary_id), index_kind::by_primary_id);
  if (found == list_->end()) return false;
  file_size = found->file_size;
  secondary_id = found->secondary_id;
  status = found->status;
  path = found->path;
  return true;
}

bool rclist_manager::query_by_secondary_id(const res_id& secondary_id, std::uint64_t& file_size,
                                           res_id& primary_id, std::uint8_t& status,
                                           std::string& path) const {
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found =
      list_->find(key_with_secondary_id(secondary_id), index_kind::by_secondary_id);
  if (found == list_->end()) return false;
  file_size = found->file_size;
  primary_id = found->primary_id;
  status = found->status;
  path = found->path;
  return true;
}

bool rclist_manager::copy_by_primary_id(const res_id& primary_id, record_copy& out) const {
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found = list_->find_by_primary_id(primary_id);
  if (found == list_->end()) return false;
  out.assign(*found);
  return true;
}

bool rclist_manager::copy_by_secondary_id(const res_id& secondary_id, record_copy& out) const {
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found = list_->find_by_secondary_id(secondary_id);
  if (found == list_->end()) return false;
  out.assign(*found);
  return true;
}

bool rclist_manager::copy_by_path(std::string_view path, record_copy& out) const {
  if (!path_is_storable(path)) return false;
  const std::shared_lock<platform::rw_lock> guard(data_lock_);
  const rclist::const_iterator found = list_->find_by_path(path);
  if (found == list_->end()) return false;
  out.assign(*found);
  return true;
}

// ---------------------------------------------------------------------------
// Walks.

rclist_manager::record_walk::record_walk(const rclist_manager& manager) : manager_(manager) {
  {
    const std::unique_lock<platform::rw_lock> guard(manager.data_lock_);
    list_ = manager.list_;
    version_ = list_->pin();
    at_ = list_->walk_start(version_);
    count_ = list_->size();
    path_bytes_ = list_->path_bytes();
  }
  // Beside lookups, as the walk's own pieces.
  const std::shared_lock<platform::rw_lock> guard(manager.data_lock_);
  list_->warm_for_walk();
}

rclist_manager::record_walk::~record_walk() {
  // What only this walk held goes now, unless a change is under way (one
  // that prepares its work aside must not find the list changed under it):
  // that change frees it when it lands.
  std::unique_lock<platform::rw_lock> editing(manager_.edit_lock_, std::try_to_lock);
  const std::unique_lock<platform::rw_lock> guard(manager_.data_lock_);
  list_->unpin(version_);
  if (editing.owns_lock()) list_->release_unpinned();
}

record_piece rclist_manager::record_walk::next() {
  std::size_t taken = 0;
  const std::shared_lock<platform::rw_lock> guard(manager_.data_lock_);
  at_ = list_->walk(at_, version_, piece_.data(), piece_.size(), taken);
  return {piece_.data(), taken};
}

// ---------------------------------------------------------------------------
// The by-path edits.

bool rclist_manager::remove_by_path(std::string_view path) {
  if (!path_is_storable(path)) return false;
  rclist_item key;
  return change_list(
      [&](const rclist& list) {
        const rclist::const_iterator found = list.find_by_path(path);
        if (found == list.end() || found->status == not_found_status) return false;
        key.primary_id = found->primary_id;
        return true;
      },
      [&](rclist& list) { return list.erase(key, index_kind::by_primary_id); });
}

rclist_manager::rename_outcome rclist_manager::rename_path(std::string_view old_path,
                                                           std::string_view new_path) {
  if (!path_is_storable(old_path)) return rename_outcome::not_found;
  // Made before the locks, so no allocation happens under them; the result
  // is decided in the same order all the same.
  const bool storable = path_is_storable(new_path);
  std::string text = storable ? std::string(new_path) : std::string();
  rename_outcome outcome = rename_outcome::not_renamed;
  rclist_item key;
  change_list(
      [&](const rclist& list) {
        const rclist::const_iterator found = list.find_by_path(old_path);
        if (found == list.end() || found->status == not_found_status) {
          outcome = rename_outcome::not_found;
          return false;
        }
        if (!storable) {
          outcome = rename_outcome::new_path_unstorable;
          return false;
        }
        key.primary_id = found->primary_id;
        return true;
      },
      [&](rclist& list) {
        if (!list.set_path(key, index_kind::by_primary_id, std::move(text))) return false;
        outcome = rename_outcome::renamed;
        return true;
      });
  return outcome;
}

}  // namespace velmora::store
