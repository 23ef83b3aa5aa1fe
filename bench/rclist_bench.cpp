// The record list at 100k records: building it from a decoded store body,
// looking records up by each key, and its memory, each against its floor;
// and the same on hostile bodies (shared keys, ids chosen to collide in
// naive hashes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_floor.h"
#include "bench/counting_allocator.h"
#include "store/rclist.h"
#include "store/record_sinks.h"
#include "store/store_format.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

namespace {

using velmora::store::body_record_capacity;
using velmora::store::index_kind;
using velmora::store::rclist;
using velmora::store::rclist_item;
using velmora::store::res_id;

constexpr std::size_t record_count = 100000;
constexpr double build_floor_ns = 1500;     // per record
constexpr double lookup_floor_ns = 150;     // per lookup
constexpr int lookup_runs = 5;              // judged by their median
constexpr double memory_floor_ratio = 2.5;  // of the record's bytes in the file

enum class pattern {
  typical,      // random ids, distinct paths of about 100 bytes
  shared_keys,  // every record has the same secondary_id and path
  identical,    // every record is the same
  adversarial,  // ids and paths that differ only in a few high or trailing bits
};

void put_counter(res_id& id, std::uint32_t n, const std::size_t (&where)[4]) {
  for (std::size_t i = 0; i < 4; ++i) id.bytes[where[i]] = static_cast<std::uint8_t>(n >> (8 * i));
}

std::vector<rclist_item> make_records(pattern p) {
  std::mt19937_64 random(42);
  std::vector<rclist_item> records(record_count);
  for (std::uint32_t n = 0; n < record_count; ++n) {
    rclist_item& r = records[n];
    r.file_size = random() >> 20;
    r.status = static_cast<std::uint8_t>(n % 3);
    switch (p) {
      case pattern::typical:
      case pattern::shared_keys:
        for (auto& b : r.primary_id.bytes) b = static_cast<std::uint8_t>(random());
        for (auto& b : r.secondary_id.bytes) b = static_cast<std::uint8_t>(random());
        r.path = "C:\\Users\\someone\\Downloads\\shared library\\folder " + std::to_string(n % 97) +
                 "\\" + std::to_string(random()) + "-file-" + std::to_string(n) + ".bin";
        r.path.resize(100, 'x');
        if (p == pattern::shared_keys) {
          r.secondary_id.bytes.fill(0x5A);
          r.path = std::string(100, 'S');
        }
        break;
      case pattern::identical:
        r.primary_id.bytes.fill(1);
        r.secondary_id.bytes.fill(2);
        r.path = std::string(100, 'I');
        break;
      case pattern::adversarial:
        // The counter in the top byte of each 8-byte word, where a
        // multiply-and-take-low-bits hash loses it, and at the very end.
        put_counter(r.primary_id, n, {7, 15, 6, 14});
        put_counter(r.secondary_id, n, {19, 18, 17, 16});
        r.path = std::string(96, '\\');
        r.path += std::string(reinterpret_cast<const char*>(&r.primary_id.bytes[6]), 2);
        r.path += std::string(reinterpret_cast<const char*>(&r.primary_id.bytes[14]), 2);
        break;
    }
  }
  return records;
}

// The file image of a store holding `records`.
std::vector<std::uint8_t> body_of(const std::vector<rclist_item>& records) {
  rclist list;
  for (const rclist_item& r : records) list.append(r);
  return velmora::store::encode_store(list);
}

// The image in memory, read as a file is.
class image_input final : public velmora::store::byte_input {
 public:
  explicit image_input(const std::vector<std::uint8_t>& image) : image_(image) {}
  std::size_t read(void* buffer, std::size_t count) override {
    const std::size_t given = std::min(count, image_.size() - at_);
    std::memcpy(buffer, image_.data() + at_, given);
    at_ += given;
    return given;
  }
  bool failed() const override { return false; }
  std::uint64_t size() override { return image_.size(); }

 private:
  const std::vector<std::uint8_t>& image_;
  std::size_t at_ = 0;
};

std::unique_ptr<rclist> load(const std::vector<std::uint8_t>& image) {
  auto list = std::make_unique<rclist>();
  image_input input(image);
  velmora::store::list_sink sink(*list);
  velmora::store::read_store(input, sink);
  return list;
}

void BM_BuildFromBody(benchmark::State& state, pattern p) {
  const auto body = body_of(make_records(p));
  for (auto _ : state) {
    auto list = load(body);
    benchmark::DoNotOptimize(list.get());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  velmora::bench::set_floor_ns_per_item(state, record_count, build_floor_ns);
}
BENCHMARK_CAPTURE(BM_BuildFromBody, typical, pattern::typical)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildFromBody, shared_keys, pattern::shared_keys)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildFromBody, identical, pattern::identical)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildFromBody, adversarial, pattern::adversarial)
    ->Unit(benchmark::kMillisecond);

// How the caller holds its keys. `held`: a key record each, in lookup order,
// so the loop times find() alone; this is the figure with the floor.
// `copied`: the key's bytes go into one reused key record before each find,
// as a caller that builds its key just in time does. Those stores keep the
// processor from starting the next lookup while one waits for memory, so
// that line, reported without a floor, shows what the copy adds.
enum class keys { held, copied };

void BM_Lookup(benchmark::State& state, pattern p, index_kind kind, bool present, keys source) {
  auto records = make_records(p);
  const auto list = load(body_of(records));
  if (!present) {
    for (rclist_item& r : records) {
      r.primary_id.bytes[3] ^= 0xA5;
      r.secondary_id.bytes[3] ^= 0xA5;
      r.path += '~';
    }
  }
  std::shuffle(records.begin(), records.end(), std::mt19937_64(7));
  // Each key record carries only the field that the lookup reads.
  std::vector<rclist_item> held(records.size());
  std::string packed;
  std::vector<std::size_t> ends;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const rclist_item& r = records[n];
    if (kind != index_kind::by_path) {
      held[n].primary_id = held[n].secondary_id =
          kind == index_kind::by_primary_id ? r.primary_id : r.secondary_id;
    } else if (source == keys::held) {
      held[n].path = r.path;
    } else {
      packed += r.path;
      ends.push_back(packed.size());
    }
  }
  records.clear();
  // The keys go round by pointer, and the result feeds only `found`: an
  // index into `held`, or a barrier on each result, costs 30 to 50 ns a
  // lookup here, as they keep the processor from overlapping one lookup's
  // waits for memory with the next one's.
  const rclist_item* key = held.data();
  const rclist_item* const last = key + held.size();
  std::size_t found = 0;
  if (source == keys::held) {
    for (auto _ : state) {
      found += list->find(*key, kind) != list->end();
      if (++key == last) key = held.data();
    }
  } else {
    rclist_item reused;
    reused.path.reserve(512);
    for (auto _ : state) {
      const auto n = static_cast<std::size_t>(key - held.data());
      const std::size_t begin = n == 0 ? 0 : ends[n - 1];
      reused.path.assign(packed, begin, ends[n] - begin);
      found += list->find(reused, kind) != list->end();
      if (++key == last) key = held.data();
    }
  }
  // Every lookup's result counts, so none can be left out.
  const auto asked = static_cast<std::size_t>(state.iterations());
  if (found != (present ? asked : 0)) state.SkipWithError("lookups found the wrong records");
  if (source == keys::held) velmora::bench::set_floor_ns_per_item(state, 1, lookup_floor_ns);
}
BENCHMARK_CAPTURE(BM_Lookup, primary_id, pattern::typical, index_kind::by_primary_id, true,
                  keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, secondary_id, pattern::typical, index_kind::by_secondary_id, true,
                  keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, path, pattern::typical, index_kind::by_path, true, keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, primary_id_missing, pattern::typical, index_kind::by_primary_id, false,
                  keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, path_missing, pattern::typical, index_kind::by_path, false, keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, adversarial_primary_id, pattern::adversarial,
                  index_kind::by_primary_id, true, keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, adversarial_secondary_id, pattern::adversarial,
                  index_kind::by_secondary_id, true, keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, adversarial_path, pattern::adversarial, index_kind::by_path, true,
                  keys::held)
    ->Repetitions(lookup_runs);
BENCHMARK_CAPTURE(BM_Lookup, path_key_copied_first, pattern::typical, index_kind::by_path, true,
                  keys::copied)
    ->Repetitions(lookup_runs);

// Context for the lookup figures: one dependent random read from a region
// far larger than the caches, which is what a lookup whose record is not
// cached must pay at least once (the path's bytes for a path lookup).
void BM_RandomReadLatency(benchmark::State& state) {
  const std::size_t lines = std::size_t{64} << 20 >> 6;  // 64 MiB of 64-byte lines
  std::vector<std::size_t> order(lines);
  for (std::size_t i = 0; i < lines; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
  std::vector<std::size_t> next(lines * 8);
  for (std::size_t i = 0; i < lines; ++i) next[order[i] * 8] = order[(i + 1) % lines] * 8;
  std::size_t at = 0;
  for (auto _ : state) {
    at = next[at];
    benchmark::DoNotOptimize(at);
  }
}
BENCHMARK(BM_RandomReadLatency);

void BM_Memory(benchmark::State& state, pattern p) {
  const auto body = body_of(make_records(p));
  const double file_bytes_per_record =
      static_cast<double>(body.size() - velmora::store::record_count_size) / record_count;
  double bytes_per_record = 0, blocks_per_record = 0;
  for (auto _ : state) {
    const std::int64_t bytes_before = velmora::bench::heap_live_bytes();
    const std::int64_t blocks_before = velmora::bench::heap_live_blocks();
    auto list = load(body);
    bytes_per_record =
        static_cast<double>(velmora::bench::heap_live_bytes() - bytes_before) / record_count;
    blocks_per_record =
        static_cast<double>(velmora::bench::heap_live_blocks() - blocks_before) / record_count;
    benchmark::DoNotOptimize(list.get());
  }
  velmora::bench::set_floor_value(state, "bytes_per_record", bytes_per_record,
                                  memory_floor_ratio * file_bytes_per_record);
  state.counters["file_bytes_per_record"] = file_bytes_per_record;
  state.counters["blocks_per_record"] = blocks_per_record;
}
BENCHMARK_CAPTURE(BM_Memory, typical, pattern::typical)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
