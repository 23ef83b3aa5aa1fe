// The two places that loads put their records: a list with its indexes, as
// the module holds it, and a plain vector in file order, for tools that show
// every record as the file holds it.
#ifndef VELMORA_STORE_RECORD_SINKS_H
#define VELMORA_STORE_RECORD_SINKS_H

#include <cstddef>
#include <utility>
#include <vector>

#include "store/rclist.h"
#include "store/store_reader.h"

namespace velmora::store {

// Appends every record to `list`, sized for the records the reader
// announces.
class list_sink final : public record_sink {
 public:
  explicit list_sink(rclist& list) noexcept : list_(list) {}
  void begin() override { list_.clear(); }
  void expect(std::size_t count) override { list_.reserve(count); }
  void add(rclist_item&& record) override { list_.append(std::move(record)); }

 private:
  rclist& list_;
};

// Keeps every record in `records`, in file order.
class vector_sink final : public record_sink {
 public:
  explicit vector_sink(std::vector<rclist_item>& records) noexcept : records_(records) {}
  void begin() override { records_.clear(); }
  void expect(std::size_t) override {}
  void add(rclist_item&& record) override { records_.push_back(std::move(record)); }

 private:
  std::vector<rclist_item>& records_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORD_SINKS_H
