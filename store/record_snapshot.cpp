#include "store/record_snapshot.h"

namespace velmora::store {

void record_snapshot::assign(const rclist& list) {
  entries_.clear();
  paths_.clear();
  try {
    std::size_t path_bytes = 0;
    for (const rclist_item& item : list) path_bytes += item.path.size() + 1;
    entries_.reserve(list.size());
    paths_.reserve(path_bytes);
    for (const rclist_item& item : list) {
      entries_.push_back(entry{item.file_size, item.primary_id, item.secondary_id, item.status,
                               static_cast<std::uint32_t>(item.path.size()), paths_.size()});
      paths_.insert(paths_.end(), item.path.begin(), item.path.end());
      paths_.push_back('\0');
    }
  } catch (...) {
    entries_.clear();
    paths_.clear();
    throw;
  }
}

}  // namespace velmora::store
