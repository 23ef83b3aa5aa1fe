// The names beside a store: each kind made by its one function and parsed
// back, an older release's names read too, and nothing else taken for one.
#include "store/store_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "store/store_location.h"
#include "tests/support/temp_dir.h"

namespace velmora::store {
namespace {

const std::string store = store_path_in("dir");

save_token token_of(std::uint32_t writer, std::uint64_t number) {
  save_token token;
  token.writer = writer;
  token.number = number;
  return token;
}

TEST(StoreNames, EveryKindIsParsedBackToWhatMadeIt) {
  const save_token token = token_of(4321, 0x0123456789abcdefu);
  struct made {
    std::string path;
    beside_kind kind;
  } cases[] = {
      {temporary_path(store, token), beside_kind::temporary},
      {aside_path(store, token), beside_kind::aside},
      {damaged_copy_temporary_path(store, token), beside_kind::damaged_copy_temporary},
  };
  for (const made& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<beside_file> parsed = parse_beside_name(store, file_name_of(c.path));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->token.writer, 4321u);
    EXPECT_EQ(parsed->token.number, token.number);
    EXPECT_EQ(parsed->token.text(), token.text());
  }
  const std::optional<beside_file> copy =
      parse_beside_name(store, file_name_of(damaged_copy_path(store)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->kind, beside_kind::damaged_copy);
}

TEST(StoreNames, TheNamesAreTheOnesTheReadmeGives) {
  const save_token token = token_of(77, 0xab);
  const std::string base = store_path_in("dir");
  EXPECT_EQ(temporary_path(base, token), base + ".77.00000000000000ab.tmp");
  EXPECT_EQ(aside_path(base, token),
            base + ".77.00000000000000ab.tmp" + platform::replaced_aside_suffix);
  EXPECT_EQ(damaged_copy_path(base), base + ".damaged");
  EXPECT_EQ(damaged_copy_temporary_path(base, token), base + ".damaged.77.00000000000000ab.new");
}

TEST(StoreNames, AnOlderReleasesCopyTemporaryIsReadWithoutANumber) {
  const std::optional<beside_file> parsed =
      parse_beside_name(store, "cid_store.dat.damaged.912.new");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, beside_kind::damaged_copy_temporary);
  EXPECT_EQ(parsed->token.writer, 912u);
  EXPECT_FALSE(parsed->token.has_number);
}

TEST(StoreNames, OtherNamesAreNoneOfThem) {
  for (const char* name :
       {"cid_store.dat", "cid_store.dat.other.tmp", "cid_store.dat.12.tmp",
        "cid_store.dat..00ff.tmp", "cid_store.dat.12.xyz.tmp", "cid_store.dat.99999999999.00ff.tmp",
        "cid_store.dat.12.00ff.tmp.bak", "cid_store.dat.damaged.x.new", "other.dat.12.00ff.tmp",
        "cid_store.dat.12.00000000000000000.tmp"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_beside_name(store, name));
  }
}

TEST(StoreNames, ALaterTokenOrdersAfterAnEarlierOne) {
  const save_token first = new_save_token();
  // The system's millisecond count moves in ticks (10 to 16 ms on Windows,
  // and under Wine it may stand still for longer than a short sleep): wait
  // until it has moved on, for at most a few seconds.
  const std::uint64_t then = platform::monotonic_milliseconds();
  for (int waited = 0; platform::monotonic_milliseconds() == then && waited < 5000; ++waited)
    platform::sleep_milliseconds(1);
  const save_token second = new_save_token();
  EXPECT_EQ(first.writer, platform::process_id());
  EXPECT_LT(first.order(), second.order())
      << "milliseconds since the system started, not the clock";
  EXPECT_NE(first.number, second.number);
}

TEST(StoreNames, TheDirectoryIsListedOnce) {
  test_support::temp_dir dir;
  const std::string in_dir = store_path_in(dir.path());
  const save_token token = token_of(5, 6);
  for (const std::string& path : {temporary_path(in_dir, token), aside_path(in_dir, token),
                                  damaged_copy_path(in_dir), in_dir, in_dir + ".unrelated"})
    ASSERT_TRUE(test_support::write_file(path, "x"));
  std::size_t kinds[4] = {};
  for (const beside_file& file : files_beside(in_dir)) ++kinds[static_cast<int>(file.kind)];
  EXPECT_EQ(kinds[static_cast<int>(beside_kind::temporary)], 1u);
  EXPECT_EQ(kinds[static_cast<int>(beside_kind::aside)], 1u);
  EXPECT_EQ(kinds[static_cast<int>(beside_kind::damaged_copy)], 1u);
  EXPECT_EQ(kinds[static_cast<int>(beside_kind::damaged_copy_temporary)], 0u);
}

}  // namespace
}  // namespace velmora::store
