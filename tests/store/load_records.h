// The records that a load of the store file at a path keeps, and how the
// load ended, for tests that look at a store on disk.
#ifndef VELMORA_TESTS_STORE_LOAD_RECORDS_H
#define VELMORA_TESTS_STORE_LOAD_RECORDS_H

#include <string>
#include <vector>

#include "store/store_load.h"
#include "tests/store/memory_store.h"

namespace velmora::store::test_bytes {

struct loaded_records {
  load_outcome outcome = load_outcome::absent;
  read_end end = read_end::short_header;
  std::vector<rclist_item> records;
};

inline loaded_records load_records(const std::string& path) {
  collected got;
  collecting_sink sink(got);
  const load_result result = load_store(path, sink, load_access::read_only);
  loaded_records out;
  out.outcome = result.outcome;
  out.end = result.report.end;
  out.records = std::move(got.records);
  return out;
}

}  // namespace velmora::store::test_bytes

#endif  // VELMORA_TESTS_STORE_LOAD_RECORDS_H
