// The one wording of a damaged store, from the reader's report: the token
// for scripts, what is wrong and where, and what a load keeps.
#include "tools/common/store_damage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/memory_store.h"
#include "tests/store/store_bytes.h"

namespace velmora::tools {
namespace {

using store::test_bytes::bytes;

store_damage damage_of(const bytes& image) {
  return describe_damage(store::test_bytes::read_image(image).report);
}

TEST(StoreDamage, EachDamageHasOneTokenAndOneWording) {
  store::test_bytes::record_bytes a, b;
  a.path = "C:\\a";
  b.path = "C:\\bb";
  const bytes two = store::test_bytes::image_of({a, b});
  bytes failing_check = two;
  failing_check[0] ^= 1;
  store::test_bytes::record_bytes long_path = b;
  long_path.fake_length = true;
  long_path.path_length = 300;
  struct {
    const char* name;
    bytes image;
    const char* token;
    std::string what;
    std::string loads;
  } const cases[] = {
      {"whole", two, "", "", ""},
      {"empty file", {}, "", "", ""},
      {"5 bytes", bytes(two.begin(), two.begin() + 5), "short_header",
       "the file has 5 bytes, fewer than the 8 of a header", "it loads as empty"},
      {"body cut", bytes(two.begin(), two.begin() + 20), "short_body",
       "the header gives a body of " + std::to_string(two.size() - 8) +
           " bytes, but the file holds 12 after the header",
       "it loads as empty"},
      {"check fails", failing_check, "check_failed", "the body does not match its check (stored 0x",
       "it loads as empty"},
      {"body of 2 bytes", store::test_bytes::image_of(bytes{1, 0}), "no_record_count",
       "the body has 2 bytes, fewer than the 4 of a record count", "it loads as empty"},
      {"path too long", store::test_bytes::image_of(store::test_bytes::body_of(2, {a, long_path})),
       "path_too_long", "decoding stops at record 2 of 2: its path length is 300, 260 or more",
       "1 record loads, the rest are lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const store_damage d = damage_of(c.image);
    EXPECT_EQ(d.token, c.token);
    EXPECT_EQ(d.damaged(), !std::string(c.token).empty());
    EXPECT_EQ(d.what.rfind(c.what, 0), 0u) << d.what;
    EXPECT_EQ(d.loads, c.loads);
    if (d.damaged()) {
      EXPECT_EQ(d.text(), d.what + ": " + d.loads);
    }
  }
}

TEST(StoreDamage, AFailedCheckStillSaysWhereDecodingStopped) {
  store::test_bytes::record_bytes a;
  a.path = "C:\\a";
  store::test_bytes::record_bytes runs_past = a;
  runs_past.fake_length = true;
  runs_past.path_length = 10;
  bytes image = store::test_bytes::image_of(store::test_bytes::body_of(2, {a, runs_past}));
  image[0] ^= 1;
  const store_damage d = damage_of(image);
  EXPECT_EQ(d.token, "check_failed");
  EXPECT_EQ(d.decoding,
            "decoding stops at record 2 of 2: its path of 10 bytes runs past the end "
            "of the body by 6 bytes");
}

}  // namespace
}  // namespace velmora::tools
