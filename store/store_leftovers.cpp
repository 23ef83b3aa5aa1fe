#include "store/store_leftovers.h"

#include <vector>

#include "platform/platform.h"

namespace velmora::store {

namespace {

// A saver holds its store aside for the length of one replace, a moment; a
// store aside whose saver is still there after this long is left to it.
constexpr int live_saver_waits = 50;
constexpr unsigned live_saver_pause_ms = 2;

bool is_live(const beside_file& file) { return platform::save_is_marked(file.token.text()); }

bool put_aside_later(const save_token& a, const save_token& b) {
  return a.order() != b.order() ? a.order() > b.order() : a.number > b.number;
}

struct asides {
  std::optional<beside_file> latest_dead;
  bool live = false;  // a live saver's replace is under way
};

asides asides_of(const std::string& store) {
  asides found;
  for (beside_file& file : files_beside(store)) {
    if (file.kind != beside_kind::aside) continue;
    if (is_live(file)) {
      found.live = true;
    } else if (!found.latest_dead || put_aside_later(file.token, found.latest_dead->token)) {
      found.latest_dead = std::move(file);
    }
  }
  return found;
}

bool is_there(const std::string& path) {
  return platform::disk_file_size(path) != platform::no_file_size;
}

}  // namespace

aside_state restore_replaced_store(const std::string& path) {
  const std::optional<std::string> resolved = platform::resolve_links(path);
  if (!resolved) return aside_state::none;
  const std::string& store = *resolved;
  for (int wait = 0;; ++wait) {
    if (is_there(store)) return aside_state::none;
    const asides found = asides_of(store);
    // A live saver moved the store aside after every dead one did: what it
    // moved is the latest store, and it puts it back or replaces it itself.
    if (!found.live) {
      if (!found.latest_dead) return aside_state::none;
      if (platform::move_if_absent(found.latest_dead->path, store)) return aside_state::restored;
      return is_there(store) ? aside_state::none : aside_state::pending;
    }
    if (wait == live_saver_waits) return aside_state::pending;
    platform::sleep_milliseconds(live_saver_pause_ms);
  }
}

void sweep_leftovers(const std::string& store) {
  const std::uint64_t size = platform::disk_file_size(store);
  // An empty store is what a version probe makes where there was none: an
  // old store aside may then be all that is left of the list.
  const bool store_has_content = size != platform::no_file_size && size > 0;
  for (const beside_file& file : files_beside(store)) {
    if (file.kind == beside_kind::damaged_copy) continue;
    if (file.kind == beside_kind::aside && !store_has_content) continue;
    if (is_live(file)) continue;
    platform::remove_if_abandoned(file.path);
  }
}

std::optional<std::string> keep_damaged_copy(const std::string& store, const save_token& token,
                                             platform::file_error& error) {
  const std::string made = damaged_copy_temporary_path(store, token);
  if (platform::copy_file(store, made, &error)) {
    // The older copy stays whole until this one is.
    const std::string copy = damaged_copy_path(store);
    if (platform::move_over(made, copy)) return copy;
    platform::remove_file(made);
    error.what = platform::file_error::kind::other;
    error.text = "the copy of the damaged store cannot be moved to " + copy;
    return std::nullopt;
  }
  if (error.what != platform::file_error::kind::denied) return std::nullopt;
  // This process may write the store but not its directory: the copy goes
  // where it may write, so that the store is not stuck damaged for good and
  // its bytes are not lost either.
  const std::string directory = platform::temporary_directory();
  if (directory.empty()) return std::nullopt;
  const std::string elsewhere = damaged_copy_elsewhere_path(directory, store, token);
  platform::file_error why;
  if (platform::copy_file(store, elsewhere, &why)) return elsewhere;
  error = why;
  return std::nullopt;
}

}  // namespace velmora::store
