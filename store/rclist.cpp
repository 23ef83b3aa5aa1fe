#include "store/rclist.h"

#include <utility>

namespace velmora::store {

rclist::rclist()
    : by_primary_id_(random_hash_key()),
      by_secondary_id_(random_hash_key()),
      by_path_(random_hash_key()) {}

void rclist::append(rclist_item item) {
  records_.push_back(std::move(item));
  const position pos = std::prev(records_.end());
  by_primary_id_.assign(pos);
  by_secondary_id_.assign(pos);
  by_path_.assign(pos);
}

bool rclist::locate(const rclist_item& key, index_kind kind, position& out) const noexcept {
  switch (kind) {
    case index_kind::by_primary_id: return by_primary_id_.find(key.primary_id, out);
    case index_kind::by_secondary_id: return by_secondary_id_.find(key.secondary_id, out);
    case index_kind::by_path: return by_path_.find(key.path, out);
  }
  return false;
}

rclist::const_iterator rclist::find(const rclist_item& key, index_kind kind) const {
  position pos;
  return locate(key, kind, pos) ? const_iterator(pos) : end();
}

rclist::const_iterator rclist::find_by_primary_id(const res_id& id) const {
  position pos;
  return by_primary_id_.find(id, pos) ? const_iterator(pos) : end();
}

rclist::const_iterator rclist::find_by_secondary_id(const res_id& id) const {
  position pos;
  return by_secondary_id_.find(id, pos) ? const_iterator(pos) : end();
}

rclist::const_iterator rclist::find_by_path(std::string_view path) const {
  position pos;
  return by_path_.find(path, pos) ? const_iterator(pos) : end();
}

bool rclist::erase(const rclist_item& key, index_kind kind) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  by_primary_id_.remove(pos->primary_id);
  by_secondary_id_.remove(pos->secondary_id);
  by_path_.remove(pos->path);
  records_.erase(pos);
  return true;
}

bool rclist::set_path(const rclist_item& key, index_kind kind, std::string new_path) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  by_path_.remove(pos->path);
  pos->path = std::move(new_path);
  by_path_.assign(pos);
  return true;
}

void rclist::clear() noexcept {
  records_.clear();
  by_primary_id_.clear();
  by_secondary_id_.clear();
  by_path_.clear();
}

void rclist::reserve(std::size_t count) {
  by_primary_id_.reserve(count);
  by_secondary_id_.reserve(count);
  by_path_.reserve(count);
}

std::size_t rclist::index_bytes() const noexcept {
  return by_primary_id_.capacity_bytes() + by_secondary_id_.capacity_bytes() +
         by_path_.capacity_bytes();
}

}  // namespace velmora::store
