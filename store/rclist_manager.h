// The one owner of the resource list in a process: places the store file,
// serialises editors of every process through the named mutex, reloads the
// file when another process changed it, and saves it when asked.
//
// Safe for any number of threads. Each public operation holds the manager's
// data lock for its own length only (shared for lookups, exclusive for edits,
// loads and saves); lock() and unlock() bracket an update through the update
// gate (see update_gate.h), which never holds the data lock. So edits of one
// thread are serialised with other threads' brackets only when made inside a
// bracket of its own; a single call is never torn by another.
#ifndef VELMORA_STORE_RCLIST_MANAGER_H
#define VELMORA_STORE_RCLIST_MANAGER_H

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "store/rclist.h"
#include "store/record_copy.h"
#include "store/record_snapshot.h"
#include "store/store_load.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "store/store_signature.h"
#include "store/update_gate.h"
#include "store/verification_cache.h"

namespace velmora::store {

class rclist_manager {
 public:
  // The process-wide instance. create_instance replaces the pointer (the
  // caller ends any previous instance first); destroy_instance ends it.
  // create_instance returns false when the manager could not be made.
  static bool create_instance() noexcept;
  static rclist_manager* instance() noexcept;
  static void destroy_instance() noexcept;

  // Chooses the location and creates or opens the mutex; reads nothing.
  rclist_manager();
  virtual ~rclist_manager();
  rclist_manager(const rclist_manager&) = delete;
  rclist_manager& operator=(const rclist_manager&) = delete;

  // Waits for the mutex (when held; else for the in-process stand-in), then
  // load(true). Counted per thread: each lock needs an unlock on the same
  // thread.
  void lock();
  // Gives back one count of the calling thread's bracket; nothing when it
  // holds none. Saves nothing.
  void unlock();

  // Reloads when the file changed since the last load or save (or is
  // missing); with `verify`, drops records whose file is missing or has
  // another size, and marks the list dirty when it dropped one. A file that
  // is there but could not be read leaves the list empty and is tried again
  // at the next load; until one succeeds, no save writes over it.
  void load(bool verify);

  // Writes the whole list when dirty; a clean list touches no file. A save
  // that did not reach the disk durably leaves the list dirty. The first save
  // over a store that the last load found damaged keeps that file as
  // "<store>.damaged".
  void save();

  // Appends a new record (true), or gives the listed record with this
  // primary_id the new path (false). False and no change for a path that the
  // store cannot hold (see path_is_storable).
  bool add_item(std::uint64_t file_size, const res_id& primary_id, const res_id& secondary_id,
                std::uint8_t status, std::string path);
  bool remove_by_primary_id(const res_id& primary_id);
  bool remove_by_secondary_id(const res_id& secondary_id);
  // Only the identifier that the name gives and the new path are used; the
  // other values are accepted for the callers' convenience and ignored.
  bool set_path_by_primary_id(std::uint64_t file_size, const res_id& primary_id,
                              const res_id& secondary_id, std::uint8_t status, std::string path);
  bool set_path_by_secondary_id(std::uint64_t file_size, const res_id& primary_id,
                                const res_id& secondary_id, std::uint8_t status,
                                std::string path);

  // Copies the record found into `key` and gives its status;
  // not_found_status, and `key` unchanged, when nothing is found or `kind`
  // names no index.
  std::uint8_t find_item(rclist_item& key, index_kind kind) const;

  // On true, the record's size, its other identifier, status and path.
  bool query_by_primary_id(const res_id& primary_id, std::uint64_t& file_size,
                           res_id& secondary_id, std::uint8_t& status, std::string& path) const;
  bool query_by_secondary_id(const res_id& secondary_id, std::uint64_t& file_size,
                             res_id& primary_id, std::uint8_t& status, std::string& path) const;

  // Lookups that copy the record found into `out` without touching the
  // heap, for callers that hand it on after the call. False, and `out` as it
  // was, when nothing is found; a path that the store cannot hold is never
  // listed, so it is answered without reading its bytes.
  bool copy_by_primary_id(const res_id& primary_id, record_copy& out) const;
  bool copy_by_secondary_id(const res_id& secondary_id, record_copy& out) const;
  bool copy_by_path(std::string_view path, record_copy& out) const;

  // The two by-path edits, each in one step, so that no other thread's edit
  // comes between finding the record and changing it. A record found with
  // status not_found_status counts as absent (find_item gives that for it).
  // remove_by_path: remove_by_primary_id of the record found under `path`.
  bool remove_by_path(std::string_view path);
  // rename_path: set_path_by_primary_id of the record found under `old_path`
  // to `new_path`, whose bytes are read only when the store can hold it.
  enum class rename_outcome { renamed, not_found, new_path_unstorable, not_renamed };
  rename_outcome rename_path(std::string_view old_path, std::string_view new_path);

  // The records as they are now, in list order, for a walk that must not
  // hold the list (it hands them to callers). Throws std::bad_alloc.
  void snapshot_records(record_snapshot& out) const;

  // The file check of reloads and enumerations, for a walk over a snapshot
  // (safe on any thread, without the data lock).
  verification_cache& verified_files() const noexcept { return verified_files_; }

  // The records in list order, for walking without changing them. Not
  // guarded: only for callers that know no other thread uses the manager
  // meanwhile (tests and tools).
  const rclist& records() const noexcept { return list_; }

  // For tests and tools: where the store lies and what the manager holds.
  const std::string& store_path() const noexcept { return store_path_; }
  bool holds_mutex() const { return gate_.uses_named_mutex(); }
  bool dirty() const noexcept { return dirty_; }
  // The last-write time remembered after the last reload or save (0 until
  // the file could first be queried).
  std::uint64_t store_write_time() const noexcept { return signature_.attributes.write_time; }
  // What the last reload found, why the system directory was not used
  // (empty in the system location), and why the system location has no
  // named mutex (empty where it has one, and in the executable location,
  // which never uses one).
  load_outcome last_load() const noexcept { return last_load_; }
  const std::string& why_not_system() const noexcept { return why_not_system_; }
  const std::string& why_no_mutex() const noexcept { return why_no_mutex_; }

  // The same, copied under the data lock, for callers on any thread.
  struct place_report {
    std::string store_path;
    bool in_system_directory = false;
    bool serialised = false;  // the named mutex serialises editors
    std::string why_not_system;
    std::string why_no_mutex;
  };
  place_report describe_place() const;
  // Tests replace the step that moves a written temporary file over the
  // store, to refuse it or to end the process at that point.
  void set_replace_step_for_test(replace_step replace) noexcept { replace_ = replace; }

 private:
  bool choose_location();
  void use_executable_location();
  unsigned read_version() const;
  void leave_system_location();
  void reload(bool verify);
  bool write_file();
  // The change signature: the file as a load read it (its attributes and
  // header, looked at no earlier than `looked_at`).
  void remember(const platform::file_attributes& attributes,
                const std::array<std::uint8_t, header_size>& head,
                std::optional<std::size_t> head_length,
                std::uint64_t looked_at);
  // The file at the store path as it is now, whatever it holds (after a
  // rewrite in place that failed); nothing when it cannot be read.
  void remember_file_as_is();
  // The file at the store path as just written with `head`; false,
  // remembering nothing, when it cannot be queried.
  bool remember_save(const std::array<std::uint8_t, header_size>& head);

  // Guards every member below but gate_, for one operation at a time.
  mutable std::shared_mutex data_lock_;
  rclist list_;
  std::string store_path_;
  std::string why_no_mutex_;  // before gate_, which the construction fills it for
  update_gate gate_;
  store_signature signature_;
  bool dirty_ = false;
  load_outcome last_load_ = load_outcome::absent;
  std::string why_not_system_;
  bool in_system_location_ = false;  // the store lies in the system directory
  std::string leftovers_removed_from_;  // the store whose dead savers' files a save removed
  replace_step replace_ = &platform::replace_file;
  // Not guarded by the data lock: it has its own.
  mutable verification_cache verified_files_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_MANAGER_H
