#include "store/verification_cache.h"

#include <utility>

namespace velmora::store {

namespace {

constexpr std::size_t first_index_slots = 1024;
// Remembered paths that no pass asked about for this many refreshes are
// dropped when the cache would grow (they left the list), and directories
// that long unused lose their watch.
constexpr std::uint32_t unused_refreshes_kept = 8;
constexpr std::uint64_t nothing_held = ~std::uint64_t{0};

}  // namespace

// Turns what a drain reports into voided entries.
class verification_cache::notification_sink final : public platform::change_sink {
 public:
  explicit notification_sink(verification_cache& cache) : cache_(cache) {}
  void changed(std::string_view key) override {
    cache_.void_path(key);
    cache_.void_below(key);
  }
  void lost(std::string_view key) override { cache_.void_below(key); }

 private:
  verification_cache& cache_;
};

verification_cache::verification_cache() : secrets_(random_hash_key()) {
  index_.assign(first_index_slots, 0);
}

void verification_cache::refresh() {
  const std::lock_guard<std::mutex> guard(lock_);
  notification_sink sink(*this);
  watch_.drain(sink);
  ++refreshes_;
  if (refreshes_ > 2) first_pass_.store(false, std::memory_order_release);
}

void verification_cache::expect(std::size_t paths) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (first_pass() || paths <= entries_.size() || paths * 2 <= index_.size()) return;
  entries_.reserve(paths);
  std::size_t slots = index_.size();
  while (slots < paths * 2) slots *= 2;
  rebuild_index(slots);
}

platform::file_size_answer verification_cache::look_up(const std::string& path,
                                                       std::uint64_t expected) {
  bool held = false;
  return look_up(path, expected, held);
}

platform::file_size_answer verification_cache::look_up(const std::string& path,
                                                       std::uint64_t expected, bool& held) {
  held = false;
  bool watchable = true;
  if (first_pass()) {
    // As a check without the cache: nothing is watched or remembered yet.
    {
      const std::lock_guard<std::mutex> guard(lock_);
      ++counts_.asked;
    }
    return platform::change_watch::file_size(path, watchable);
  }
  // Where a key is a text of its own (Windows), it is made in the cache's
  // buffer, so that a pass allocates nothing for it. Not in one that each
  // thread keeps: the runtime keeps a module whose thread_local has a
  // destructor loaded until every thread that used it has ended, and on
  // Windows the module's own runtime makes state for the thread that an
  // unload leaves behind.
  std::unique_lock<std::mutex> guard(lock_);
  const std::string_view key = platform::change_watch::key_of(path, key_buffer_);
  if (key.empty()) {
    // A path that no notification would name: always asked.
    ++counts_.asked;
    guard.unlock();
    return platform::change_watch::file_size(path, watchable);
  }
  const std::uint64_t hash = hash_of(key);
  const auto length = static_cast<std::uint32_t>(key.size());
  const std::size_t at = find(hash, length);
  if (at < entries_.size()) {
    entry& e = entries_[at];
    next_ = at + 1;
    e.used_at = static_cast<std::uint32_t>(refreshes_);
    directories_[e.directory].used_at = refreshes_;
    if (trusted(e) && e.size == expected) {
      ++counts_.remembered;
      held = true;
      return remembered_answer(expected);
    }
  }
  const std::uint32_t dir = directory_of(key);
  directory& d = directories_[dir];
  d.used_at = refreshes_;
  // The watch comes before the search: a change after the search is then
  // reported, and voids what the search found.
  const bool watched_now = watched(d, path);
  const std::uint32_t generation = d.generation;
  const std::uint64_t voided = voided_;
  const std::uint64_t moved = moved_;
  ++counts_.asked;
  guard.unlock();
  const platform::file_size_answer answer = platform::change_watch::file_size(path, watchable);
  // A look that could not tell says nothing that a notification would void.
  if (!watched_now || !watchable || answer.what == platform::file_size_answer::kind::unknown)
    return answer;
  guard.lock();
  // A notification taken in meanwhile (by another thread's refresh) may be
  // of this path, after the search: then nothing is remembered. Where no
  // entry moved meanwhile, the one found above (or none) is still the one.
  if (voided_ != voided) return answer;
  const entry fresh{hash,        length,     dir,
                    answer.size, generation, static_cast<std::uint32_t>(refreshes_)};
  remember(fresh, moved_ == moved ? at : find(hash, length));
  held = true;
  return answer;
}

platform::file_size_answer verification_cache::remembered_answer(std::uint64_t size) noexcept {
  if (size == platform::no_file_size) return {};  // remembered as nothing there
  return platform::file_size_answer::found_with(size);
}

verification_cache::counts verification_cache::counted() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return counts_;
}

std::uint64_t verification_cache::passes() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return refreshes_;
}

void verification_cache::keep_held_since(std::uint64_t since) {
  const std::lock_guard<std::mutex> guard(lock_);
  held_since_ = since < refreshes_ ? since : refreshes_;
}

bool verification_cache::in_use(std::uint64_t used_at) const noexcept {
  // Ages in the low bits that an entry keeps.
  const auto age = static_cast<std::uint32_t>(refreshes_ - used_at);
  if (age <= unused_refreshes_kept) return true;
  return held_since_ != nothing_held && age <= refreshes_ - held_since_;
}

std::size_t verification_cache::watch_count() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return watch_.watch_count();
}

std::size_t verification_cache::remembered_paths() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

std::uint64_t verification_cache::hash_of(std::string_view key) const noexcept {
  return keyed_hash(key.data(), key.size(), secrets_);
}

std::size_t verification_cache::find(std::uint64_t hash, std::size_t length) const noexcept {
  if (next_ < entries_.size() && entries_[next_].hash == hash && entries_[next_].length == length)
    return next_;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = index_[slot];
    if (held == 0) return entries_.size();
    const entry& e = entries_[held - 1];
    if (e.hash == hash && e.length == length) return held - 1;
  }
}

bool verification_cache::trusted(const entry& e) const noexcept {
  const directory& d = directories_[e.directory];
  return d.watched && e.generation == d.generation;
}

std::uint32_t verification_cache::directory_of(std::string_view key) {
  const std::string_view dir = key.substr(0, key.rfind(platform::change_watch::separator));
  // Records of one directory mostly follow each other.
  if (last_directory_ < directories_.size() && directories_[last_directory_].key == dir)
    return last_directory_;
  const auto found = directory_index_.find(dir);
  if (found != directory_index_.end()) return last_directory_ = found->second;
  const auto made = static_cast<std::uint32_t>(directories_.size());
  directory d;
  d.key.assign(dir);
  directories_.push_back(std::move(d));
  directory_index_.emplace(std::string(dir), made);
  return last_directory_ = made;
}

bool verification_cache::watched(directory& d, const std::string& file_path) {
  if (d.watched) return true;
  // A directory that could not be watched is tried again once a refresh.
  if (d.tried_at == refreshes_) return false;
  d.tried_at = refreshes_;
  d.watched = watch_.watch(d.key, file_path) == platform::change_watch::coverage::watched;
  return d.watched;
}

void verification_cache::remember(const entry& fresh, std::size_t at) {
  if (at < entries_.size()) {
    // Asked again because the answer it held was voided (which moved the
    // mark), or because another size was expected of the path: an answer
    // held on it stays the same only where the disk said the same again.
    const entry& old = entries_[at];
    if (trusted(old) && old.size != fresh.size) move_epoch();
    entries_[at] = fresh;
    next_ = at + 1;
    return;
  }
  if ((entries_.size() + 1) * 2 > index_.size()) grow();
  entries_.push_back(fresh);
  ++moved_;
  index(entries_.size() - 1);
  next_ = entries_.size();
}

// Makes room in the index, after dropping what is voided or long unused
// when it has been a while since the last time.
void verification_cache::grow() {
  if (refreshes_ - swept_at_ > unused_refreshes_kept) sweep();
  std::size_t slots = first_index_slots;
  while (slots < (entries_.size() + 1) * 2) slots *= 2;
  rebuild_index(slots);
}

void verification_cache::index(std::size_t at) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(entries_[at].hash) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::uint32_t>(at + 1);
}

void verification_cache::rebuild_index(std::size_t slots) {
  index_.assign(slots, 0);
  for (std::size_t at = 0; at < entries_.size(); ++at) index(at);
}

// Drops what is voided or long unused, keeping the others in their order,
// and lets go of the watches of directories long unused.
void verification_cache::sweep() {
  swept_at_ = refreshes_;
  ++moved_;
  std::size_t kept = 0;
  for (const entry& e : entries_) {
    if (e.generation != directories_[e.directory].generation) continue;
    if (!in_use(e.used_at)) continue;
    entries_[kept++] = e;
  }
  if (kept != entries_.size()) move_epoch();
  entries_.resize(kept);
  next_ = 0;
  for (directory& d : directories_) {
    if (!d.watched || in_use(d.used_at)) continue;
    move_epoch();
    watch_.forget(d.key);
    next_generation(d);
  }
}

void verification_cache::next_generation(directory& d) noexcept {
  d.watched = false;
  if (++d.generation == 0) d.generation = 1;  // 0 marks a voided entry
}

void verification_cache::void_path(std::string_view key) {
  const std::size_t at = find(hash_of(key), key.size());
  if (at < entries_.size()) {
    entries_[at].generation = 0;
    move_epoch();
  }
  ++voided_;
}

void verification_cache::void_below(std::string_view key) {
  ++voided_;
  const char separator = platform::change_watch::separator;
  for (auto it = key.empty() ? directory_index_.begin() : directory_index_.lower_bound(key);
       it != directory_index_.end(); ++it) {
    const std::string& k = it->first;
    if (!key.empty()) {
      if (k.compare(0, key.size(), key) != 0) break;
      if (k.size() > key.size() && k[key.size()] != separator) continue;
    }
    // Only what is remembered under a directory rests on it.
    move_epoch();
    next_generation(directories_[it->second]);
  }
}

}  // namespace velmora::store
