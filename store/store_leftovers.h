// What savers leave beside a store when they die in the middle of a save, and
// the copy of a damaged store: putting back a store left aside, sweeping what
// dead savers left, keeping a damaged store's bytes before a save replaces
// them. Every name comes from store_names.h; a file is a live saver's while
// the mark of its token is held (platform::save_mark).
#ifndef VELMORA_STORE_STORE_LEFTOVERS_H
#define VELMORA_STORE_STORE_LEFTOVERS_H

#include <optional>
#include <string>

#include "platform/file_types.h"
#include "store/store_names.h"

namespace velmora::store {

enum class aside_state {
  none,      // the store is there, or nothing of it lies aside
  restored,  // it was missing and a store aside took its place
  pending,   // it is missing and a store aside could not take its place
             // (its saver is still between its two renames, or the move
             // failed): nothing may be created at its name meanwhile
};

// After a process died in the middle of a replace that moves the old store
// aside first (Windows, see platform::replace_file), there is no store and
// the old file lies aside: puts it back. Of several, the one that was put
// aside last by the order of their tokens, never by their write times, which
// a clock stepped back would turn around. A store aside whose saver still
// holds its mark is waited for, a moment at most. The version probe, a save
// and a reload that found no store call this before they look at the store.
aside_state restore_replaced_store(const std::string& store);

// Removes what dead savers left beside `store`: their temporary files, their
// unfinished copies of a damaged store, and old stores aside after a replace
// that was done (only while a store with content is there: otherwise one of
// them may be all that is left of it). What a live saver holds stays.
void sweep_leftovers(const std::string& store);

// Keeps what `store` holds now as its damaged copy, made under `token`'s name
// and moved over an older copy once complete. Where this process may not
// create files beside the store, the copy goes to the temporary directory
// under a name of its own. The copy's path, or nothing with `error` set.
std::optional<std::string> keep_damaged_copy(const std::string& store, const save_token& token,
                                             platform::file_error& error);

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_LEFTOVERS_H
