#include "store/rclist_manager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "store/store_file.h"
#include "store/store_stream_writer.h"

namespace velmora::store {

namespace {

// The one manager of the process, set by create_instance.
rclist_manager* the_instance = nullptr;

std::string store_path_in(std::string directory) {
  directory += platform::path_separator;
  directory += store_file_name;
  return directory;
}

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

}  // namespace

// ---------------------------------------------------------------------------
// The process-wide instance.

bool rclist_manager::create_instance() noexcept {
  try {
    the_instance = new rclist_manager();
    return true;
  } catch (...) {
    // Out of memory while building the manager or its path.
    return false;
  }
}

rclist_manager* rclist_manager::instance() noexcept { return the_instance; }

void rclist_manager::destroy_instance() noexcept {
  if (the_instance == nullptr) return;
  delete the_instance;
  the_instance = nullptr;
}

// ---------------------------------------------------------------------------
// Construction and the location.

rclist_manager::rclist_manager()
    : gate_(platform::named_mutex::create_or_open(store_mutex_name, true)) {
  // When this process created the mutex it owns it here, so the location is
  // chosen (and an empty store file created) before anyone else can edit.
  const bool system_location = choose_location();
  gate_.end_construction(system_location);
}

rclist_manager::~rclist_manager() = default;  // closes the mutex, saves nothing

bool rclist_manager::choose_location() {
  use_system_location();
  if (platform::probe_open_read(store_path_, nullptr, 0) < 0 ||
      read_version() > highest_system_version) {
    use_executable_location();
    return false;
  }
  return true;
}

void rclist_manager::use_system_location() {
  store_path_ = store_path_in(platform::system_directory());
}

void rclist_manager::use_executable_location() {
  std::string directory = platform::executable_path();
  const std::string::size_type last = directory.rfind(platform::path_separator);
  if (last != std::string::npos) directory.resize(last);
  store_path_ = store_path_in(std::move(directory));
}

unsigned rclist_manager::read_version() const {
  std::uint8_t head[header_size];
  if (platform::probe_open_read(store_path_, head, header_size) != static_cast<long>(header_size))
    return highest_system_version;
  return decode_header(head).version;
}

void rclist_manager::leave_system_location() {
  use_executable_location();
  // Inside an update this thread owns the mutex: the gate gives back every
  // count of it, or the processes waiting for it would wait forever, and
  // keeps the bracket closed to this process's other threads. A thread of
  // this process that waits for the mutex meanwhile is waited for, not
  // woken: the handle stays open until it got the mutex and gave it back.
  gate_.stop_using_named_mutex();
}

// ---------------------------------------------------------------------------
// Locking, loading and saving.

void rclist_manager::lock() {
  // Not under the data lock: the wait lasts as long as another bracket. An
  // abandoned mutex is owned as well, and the store's check guards against a
  // half-done update.
  gate_.enter();
  load(true);
}

void rclist_manager::unlock() { gate_.leave(); }

void rclist_manager::load(bool verify) {
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  // While the remembered write is not settled, each look that finds the file
  // unchanged (its header read as well) is a later look at the same file,
  // so the file settles once it has stayed unchanged for long enough.
  const bool settled = is_settled(signature_);
  const std::uint64_t looked_at = settled ? 0 : platform::current_file_time();
  platform::file_attributes now;
  if (platform::query_file_attributes(store_path_, now) && is_unchanged(signature_, now, store_path_)) {
    if (!settled) signature_.looked_at = looked_at;
    return;
  }
  reload(verify);
}

void rclist_manager::reload(bool verify) {
  list_.clear();
  dirty_ = false;

  std::array<std::uint8_t, header_size> head{};
  int head_length = -1;
  {
    platform::file_stream file =
        platform::file_stream::open(store_path_, platform::file_stream::mode::read_write);
    if (file.is_open()) {
      read_store(
          file, [&](auto count) { list_.reserve(static_cast<std::size_t>(count)); },
          [&](rclist_item&& item) {
            if (verify && platform::disk_file_size(item.path) != item.file_size) {
              dirty_ = true;  // the file vanished or changed size: drop the record
              return;
            }
            list_.append(std::move(item));
          });
      // The head of the very file that was read, so that a save by another
      // process after the read is not taken for what was loaded.
      if (file.seek(0)) head_length = static_cast<int>(file.read(head.data(), head.size()));
    } else {
      head_length = read_store_head(store_path_, head);
    }
  }
  remember_file(head, head_length);
}

bool rclist_manager::remember_file(const std::array<std::uint8_t, header_size>& head,
                                   int head_length) {
  // The clock is read before the query, so that every write after the query
  // is stamped no earlier than this, less a tick.
  const std::uint64_t looked_at = platform::current_file_time();
  platform::file_attributes now;
  if (!platform::query_file_attributes(store_path_, now)) return false;
  signature_.known = true;
  signature_.attributes = now;
  signature_.looked_at = looked_at;
  signature_.header = head;
  signature_.header_length = head_length;
  return true;
}

void rclist_manager::save() {
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  if (!dirty_) return;
  if (read_version() > highest_system_version && gate_.uses_named_mutex()) leave_system_location();
  if (write_file()) dirty_ = false;
}

bool rclist_manager::write_file() {
  const std::uint64_t began = platform::current_file_time();
  std::array<std::uint8_t, header_size> head{};
  switch (replace_store_file(store_path_, list_, temporary_counter_, replace_, head)) {
    case replace_outcome::replaced:
      break;
    case replace_outcome::write_failed:
      // The disk refused the bytes; an in-place write would only damage the
      // store as well. The list stays dirty and the next save tries again.
      return false;
    case replace_outcome::no_temporary:
    case replace_outcome::refused: {
      // Rewrite in place, body first and header last.
      platform::file_stream file =
          platform::file_stream::open(store_path_, platform::file_stream::mode::create_commit);
      if (!file.is_open()) return false;
      bool written = write_store_streamed(file, list_, head);
      written = file.close() && written;
      if (!written) return false;
      break;
    }
  }
  if (remember_file(head, static_cast<int>(header_size))) {
    // Our own write cannot be old: if it looks so, the file system's clock
    // runs behind ours and the age of this file proves nothing.
    const std::uint64_t written = signature_.attributes.write_time;
    signature_.age_trusted = !(written < began && began - written >= settled_write_age);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Edits.

bool rclist_manager::add_item(std::uint64_t file_size, const res_id& primary_id,
                              const res_id& secondary_id, std::uint8_t status, std::string path) {
  if (!path_is_storable(path)) return false;
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  dirty_ = true;
  const rclist_item key = key_with_primary_id(primary_id);
  if (list_.find(key, index_kind::by_primary_id) != list_.end()) {
    // Only the path of the listed record changes; the other values are dropped.
    list_.set_path(key, index_kind::by_primary_id, std::move(path));
    return false;
  }
  rclist_item item;
  item.file_size = file_size;
  item.primary_id = primary_id;
  item.secondary_id = secondary_id;
  item.status = status;
  item.path = std::move(path);
  list_.append(std::move(item));
  return true;
}

bool rclist_manager::remove_by_primary_id(const res_id& primary_id) {
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const bool removed = list_.erase(key_with_primary_id(primary_id), index_kind::by_primary_id);
  if (removed) dirty_ = true;
  return removed;
}

bool rclist_manager::remove_by_secondary_id(const res_id& secondary_id) {
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const bool removed =
      list_.erase(key_with_secondary_id(secondary_id), index_kind::by_secondary_id);
  if (removed) dirty_ = true;
  return removed;
}

bool rclist_manager::set_path_by_primary_id(std::uint64_t, const res_id& primary_id,
                                            const res_id&, std::uint8_t, std::string path) {
  if (!path_is_storable(path)) return false;
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const bool changed =
      list_.set_path(key_with_primary_id(primary_id), index_kind::by_primary_id, std::move(path));
  if (changed) dirty_ = true;
  return changed;
}

bool rclist_manager::set_path_by_secondary_id(std::uint64_t, const res_id&,
                                              const res_id& secondary_id, std::uint8_t,
                                              std::string path) {
  if (!path_is_storable(path)) return false;
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const bool changed = list_.set_path(key_with_secondary_id(secondary_id),
                                      index_kind::by_secondary_id, std::move(path));
  if (changed) dirty_ = true;
  return changed;
}

// ---------------------------------------------------------------------------
// Lookups.

std::uint8_t rclist_manager::find_item(rclist_item& key, index_kind kind) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find(key, kind);
  if (found == list_.end()) return 0xFF;
  key = *found;
  return key.status;
}

bool rclist_manager::query_by_primary_id(const res_id& primary_id, std::uint64_t& file_size,
                                         res_id& secondary_id, std::uint8_t& status,
                                         std::string& path) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found =
      list_.find(key_with_primary_id(primary_id), index_kind::by_primary_id);
  if (found == list_.end()) return false;
  file_size = found->file_size;
  secondary_id = found->secondary_id;
  status = found->status;
  path = found->path;
  return true;
}

bool rclist_manager::query_by_secondary_id(const res_id& secondary_id, std::uint64_t& file_size,
                                           res_id& primary_id, std::uint8_t& status,
                                           std::string& path) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found =
      list_.find(key_with_secondary_id(secondary_id), index_kind::by_secondary_id);
  if (found == list_.end()) return false;
  file_size = found->file_size;
  primary_id = found->primary_id;
  status = found->status;
  path = found->path;
  return true;
}

bool rclist_manager::copy_by_primary_id(const res_id& primary_id, record_copy& out) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find_by_primary_id(primary_id);
  if (found == list_.end()) return false;
  out.assign(*found);
  return true;
}

bool rclist_manager::copy_by_secondary_id(const res_id& secondary_id, record_copy& out) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find_by_secondary_id(secondary_id);
  if (found == list_.end()) return false;
  out.assign(*found);
  return true;
}

bool rclist_manager::copy_by_path(std::string_view path, record_copy& out) const {
  if (!path_is_storable(path)) return false;
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find_by_path(path);
  if (found == list_.end()) return false;
  out.assign(*found);
  return true;
}

void rclist_manager::snapshot_records(record_snapshot& out) const {
  const std::shared_lock<std::shared_mutex> guard(data_lock_);
  out.assign(list_);
}

// ---------------------------------------------------------------------------
// The by-path edits.

bool rclist_manager::remove_by_path(std::string_view path) {
  if (!path_is_storable(path)) return false;
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find_by_path(path);
  if (found == list_.end() || found->status == 0xFF) return false;
  const bool removed =
      list_.erase(key_with_primary_id(found->primary_id), index_kind::by_primary_id);
  if (removed) dirty_ = true;
  return removed;
}

rclist_manager::rename_outcome rclist_manager::rename_path(std::string_view old_path,
                                                           std::string_view new_path) {
  if (!path_is_storable(old_path)) return rename_outcome::not_found;
  // Made before the lock, so no allocation happens under it; the result is
  // decided in the same order all the same.
  const bool storable = path_is_storable(new_path);
  std::string text = storable ? std::string(new_path) : std::string();
  const std::unique_lock<std::shared_mutex> guard(data_lock_);
  const rclist::const_iterator found = list_.find_by_path(old_path);
  if (found == list_.end() || found->status == 0xFF) return rename_outcome::not_found;
  if (!storable) return rename_outcome::new_path_unstorable;
  const bool changed = list_.set_path(key_with_primary_id(found->primary_id),
                                      index_kind::by_primary_id, std::move(text));
  if (!changed) return rename_outcome::not_renamed;
  dirty_ = true;
  return rename_outcome::renamed;
}

}  // namespace velmora::store
