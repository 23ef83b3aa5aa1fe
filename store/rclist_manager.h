// The one owner of the resource list in a process: places the store file,
// serialises editors of every process through the named mutex, reloads the
// file when another process changed it, and saves it when asked.
//
// Safe for any number of threads. Each public operation is whole: other
// threads see the list as it was before it or after it. lock() and unlock()
// bracket an update through the update gate (see update_gate.h), which never
// holds the manager's locks. So edits of one thread are serialised with other
// threads' brackets only when made inside a bracket of its own.
//
// Lookups, walks and edits never wait for the disk. A reload and a save work
// in three steps: they decide under the locks, do their disk work holding
// only the disk lock (a reload reads the store into records of its own, a save
// writes a pinned version of the list, see rclist), and then let the result
// land in a moment: a reload applies the store's difference to the list, or
// puts a list built aside in its place; a save settles `dirty`, the file's
// signature and what the last load found, and an edit made while it wrote
// keeps the list dirty for the next save.
#ifndef VELMORA_STORE_RCLIST_MANAGER_H
#define VELMORA_STORE_RCLIST_MANAGER_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/rw_lock.h"
#include "store/rclist.h"
#include "store/record_copy.h"
#include "store/store_load.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "store/store_signature.h"
#include "store/store_writer.h"
#include "store/update_gate.h"
#include "store/verification_cache.h"

namespace velmora::store {

class rclist_manager final {
 public:
  // The process-wide manager, shared by its owners (the list objects): the
  // first owner makes a fresh one, an owner that comes while it lives shares
  // it, and it ends when its last owner lets go. Throws (std::bad_alloc, or
  // what the construction throws) when none lives and none can be made, so an
  // owner never holds an absent manager.
  static std::shared_ptr<rclist_manager> create_instance();
  // The manager that the living owners share, or null when none lives. For
  // tests and tools that look at it while an owner holds it.
  static rclist_manager* instance() noexcept;

  // Chooses the location and creates or opens the mutex; reads nothing.
  rclist_manager();
  // Virtual: the manager's object model has one virtual operation, its
  // destructor, kept although nothing derives from the manager (it is final)
  // and nothing calls through its vtable. Closes the mutex's handle, saves
  // nothing.
  virtual ~rclist_manager();
  rclist_manager(const rclist_manager&) = delete;
  rclist_manager& operator=(const rclist_manager&) = delete;

  // Waits for the mutex (when it is used; else for the in-process stand-in,
  // after asking for the mutex again while the store lies in the system
  // location without it), then load(). Counted per thread: each lock needs
  // an unlock on the same thread.
  void lock();
  // Gives back one count of the calling thread's bracket; nothing when it
  // holds none. Saves nothing.
  void unlock();

  // Reloads when the file changed since the last load or save (or is
  // missing), dropping the records whose file is missing or has another size
  // (the file check, store/file_check.h), and marks the list dirty when it
  // dropped one. A file that is there but could not be read leaves the list
  // empty and is tried again at the next load; until one succeeds, no save
  // writes over it.
  void load();
  // The same without the file check: every record of the store is kept. The
  // module never loads so; tests and benchmarks that look at a store as it
  // lies do.
  void load_without_file_check();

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
  // Re-paths the record listed under the identifier that the name says. The
  // callers pass a whole record's values; the size, the other identifier and
  // the status are never read (hence their unnamed parameters).
  bool set_path_by_primary_id(std::uint64_t /* file_size */, const res_id& primary_id,
                              const res_id& /* secondary_id */, std::uint8_t /* status */,
                              std::string path);
  bool set_path_by_secondary_id(std::uint64_t /* file_size */, const res_id& /* primary_id */,
                                const res_id& secondary_id, std::uint8_t /* status */,
                                std::string path);

  // Copies the record found into `key` and gives its status;
  // not_found_status, and `key` unchanged, when nothing is found or `kind`
  // names no index.
  std::uint8_t find_item(rclist_item& key, index_kind kind) const;

  // On true, the record's size, its other identifier, status and path.
  bool query_by_primary_id(const res_id& primary_id, std::uint64_t& file_size, res_id& secondary_id,
                           std::uint8_t& status, std::string& path) const;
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

  // A walk over the records as they were when it began, in list order, for
  // callers that hand them on (to the host, to the disk): it takes them a
  // piece at a time, each under the data lock for a moment, and the records
  // it hands out stay where they are, unchanged, until it ends, whatever
  // edits, reloads or the caller itself do meanwhile. Throws std::bad_alloc
  // when it begins. Ends before the manager does.
  class record_walk final : public record_pieces {
   public:
    explicit record_walk(const rclist_manager& manager);
    ~record_walk();
    record_walk(const record_walk&) = delete;
    record_walk& operator=(const record_walk&) = delete;

    std::size_t count() const override { return count_; }
    std::uint64_t path_bytes() const override { return path_bytes_; }
    // The next records, up to records_per_piece of them; none at the end.
    // Nothing is allocated for them: another thread may be freeing a whole
    // list meanwhile, and the allocator's locks would make the walk wait.
    record_piece next() override;

   private:
    const rclist_manager& manager_;
    std::shared_ptr<rclist> list_;  // the list it began on, even once replaced
    rclist::version version_ = 0;
    rclist::walk_position at_;
    std::size_t count_ = 0;
    std::uint64_t path_bytes_ = 0;
    std::array<const rclist_item*, records_per_piece> piece_{};
  };

  // The file check of reloads and enumerations, for a walk over a snapshot
  // (safe on any thread, without the data lock).
  verification_cache& verified_files() const noexcept { return verified_files_; }

  // The records in list order, for walking without changing them. Not
  // guarded: only for callers that know no other thread uses the manager
  // meanwhile (tests and tools).
  const rclist& records() const noexcept { return *list_; }

  // For tests and tools: where the store lies and what the manager holds.
  const std::string& store_path() const noexcept { return store_path_; }
  bool uses_named_mutex() const { return gate_.uses_named_mutex(); }
  bool dirty() const noexcept { return dirty_; }
  // The last-write time remembered after the last reload or save (0 until
  // the file could first be queried).
  std::uint64_t store_write_time() const noexcept { return signature_.attributes.write_time; }
  // What the last reload found, why the system directory was not used
  // (empty in the system location), and why the system location has no
  // named mutex (empty where it has one, and in the executable location,
  // which never uses one; the construction's reason until a bracket has
  // it).
  load_outcome last_load() const noexcept { return last_load_; }
  const std::string& why_not_system() const noexcept { return why_not_system_; }
  std::string why_no_mutex() const;

  // The same, copied under the data lock, for callers on any thread.
  struct place_report {
    std::string store_path;
    bool in_system_directory = false;
    bool serialised = false;  // the named mutex serialises editors
    std::string why_not_system;
    std::string why_no_mutex;
    // Where the named mutex serialises only the processes of this session
    // (Windows: its global name could not be had), why; else empty.
    std::string why_session_only;
    // This process's writes to the system directory go to its user's own
    // VirtualStore (Windows), so other users never see its store.
    bool writes_virtualised = false;
    std::string damaged_copy;  // where this manager kept a damaged store's copy, or ""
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
  // What describe_place reports as why_no_mutex; under the data lock.
  std::string no_mutex_reason(bool serialised) const;
  // What a load does with a record whose file is missing or has another size.
  enum class stale_records { drop, keep };
  void load(stale_records stale);
  void reload(stale_records stale);
  // Takes in the kernel's notifications before a reload's file check, and
  // keeps in the cache the answers that the list's notes rely on.
  void keep_vouched_answers();
  struct pinned_list;
  // Makes the list the reloaded store's records, in a moment: applies their
  // difference from the pinned list, or puts a list of them built aside in
  // its place; dirty when the file check dropped some of the store's.
  void take_records(rclist::difference& records, pinned_list& pinned, bool dropped_stale);
  bool write_file(record_pieces& records);
  // The one way an edit changes the list: `decide` reads it and says whether
  // there is anything to change; then `change` runs, with room for one more
  // record made aside first, and its truth marks the list dirty.
  template <class Decide, class Change>
  bool change_list(Decide&& decide, Change&& change);
  // The change signature: the file as a load read it (its attributes and
  // header, looked at no earlier than `looked_at`).
  void remember(const platform::file_attributes& attributes,
                const std::array<std::uint8_t, header_size>& head,
                std::optional<std::size_t> head_length, std::uint64_t looked_at);
  // The file at the store path as it is now, whatever it holds (after a
  // rewrite in place that failed); nothing when it cannot be read.
  void remember_file_as_is();
  // The file at the store path as just written with `head`; false,
  // remembering nothing, when it cannot be queried.
  bool remember_save(const std::array<std::uint8_t, header_size>& head);

  // Locks, always taken in this order. The disk lock: one reload or save at
  // a time, held through its disk work; it alone guards the signature, what
  // the last load found and the dead savers' sweep, which only they use.
  platform::rw_lock io_lock_;
  // The edit lock: one change of the list at a time, held from the change's
  // first look at the list to its last write, so that a change can prepare
  // its work aside (a reload's difference, a larger index) reading the list
  // while lookups go on. Lookups and walks never take it.
  mutable platform::rw_lock edit_lock_;
  // The data lock: shared by readers, and held exclusively only for the
  // moment in which a change lands. Guards every member below but gate_ (and
  // the list's records that a pinned version holds, which never change).
  mutable platform::rw_lock data_lock_;
  std::shared_ptr<rclist> list_ = std::make_shared<rclist>();
  std::uint64_t edits_ = 0;  // edits so far: a save that began before one keeps the list dirty
  std::string store_path_;
  // Before gate_, which the construction fills it for: why the
  // construction had no named mutex.
  std::string why_no_mutex_;
  update_gate gate_;
  store_signature signature_;  // the disk lock's
  bool dirty_ = false;
  load_outcome last_load_ = load_outcome::absent;  // the disk lock's
  std::string why_not_system_;
  bool in_system_location_ = false;     // the store lies in the system directory
  std::string leftovers_removed_from_;  // the disk lock's: the store whose dead savers' files a
                                        // save removed
  std::string damaged_copy_;            // where the last damaged store's copy was kept
  replace_step replace_ = &platform::replace_file;
  // Not guarded by the data lock: it has its own.
  mutable verification_cache verified_files_;
  // Under io_lock_: the cache's mark when a reload's check last saw it, the
  // pass since which the notes bearing it were made, and the last check's pass.
  std::uint64_t vouched_mark_ = 0;
  std::uint64_t vouched_since_ = 0;
  std::uint64_t last_check_pass_ = 0;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_MANAGER_H
