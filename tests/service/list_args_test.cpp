// The order in which the list service and the provider decide their results:
// the checked pairs, then the update check, then the arguments that a method
// does not check but cannot use, then the store's answer. Each case runs on a
// fresh store that lists one record, and a refused call changes nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/rclist_manager.h"
#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

struct call_case {
  const char* name;
  bool update_open;
  HRESULT expected;
  std::function<HRESULT(IP2pLocalFileList*, IP2pUploadResProvider*)> call;
};

const test_id listed_primary = make_id(1);
const test_id listed_secondary = make_id(2);
const test_id other_id = make_id(9);
const std::string listed_path = "listed.bin";
const std::string long_path(260, 'p');     // the store cannot hold it
const std::string longest_path(259, 'q');  // the longest it can

// Three bytes on the heap and nothing after them, so that a read past them
// is seen (natively by AddressSanitizer).
const char* short_text() {
  static const std::vector<char> text = {'a', 'b', 'c'};
  return text.data();
}
constexpr std::uint32_t past_the_limit = 260;  // no listed path is this long

// As many bytes as the store's limit on the heap, none of them zero, and
// nothing after them: a scan for the end of the path that read one byte too
// many is seen (natively by AddressSanitizer).
const char* unterminated_at_the_limit() {
  static const std::vector<char> text(past_the_limit, 'u');
  return text.data();
}
constexpr std::uint32_t huge_length = 0xFFFFFFFFu;

const std::uint8_t* p1() { return listed_primary.data(); }
const std::uint8_t* s1() { return listed_secondary.data(); }
const std::uint8_t* nid() { return other_id.data(); }
std::uint32_t len(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Out-parameters and sinks that cases may pass; never null.
struct outs {
  journal log;
  data_sink a{log, "a"};
  data_sink b{log, "b"};
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  IP2pUploadRes* res = nullptr;
};
outs* o = nullptr;

std::vector<call_case> cases() {
  using L = IP2pLocalFileList*;
  using P = IP2pUploadResProvider*;
  const char* lp = listed_path.c_str();
  return {
      // AddFile: the six checks come before the update check.
      {"AddFile primary length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(0, nid(), 20, nid(), 1, 1, "n", 0); }},
      {"AddFile primary null", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nullptr, 20, nid(), 1, 1, "n", 0); }},
      {"AddFile secondary length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nid(), 0, nid(), 1, 1, "n", 0); }},
      {"AddFile secondary null", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nullptr, 1, 1, "n", 0); }},
      {"AddFile path length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nid(), 1, 0, "n", 0); }},
      {"AddFile path null", false, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nid(), 1, 1, nullptr, 0); }},
      {"AddFile outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nid(), 1, 1, "n", 0); }},
      {"AddFile long path outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nid(), 1, 1, long_path.c_str(), 0); }},
      {"AddFile long path", true, E_INVALIDARG,
       [=](L l, P) { return l->AddFile(20, nid(), 20, nid(), 1, 1, long_path.c_str(), 0); }},
      {"AddFile path of the limit's length without a zero byte", true, E_INVALIDARG,
       [=](L l, P) {
         return l->AddFile(20, nid(), 20, nid(), 1, 1, unterminated_at_the_limit(), 0);
       }},
      // SetPath methods: the primary_id pair is checked first in both.
      {"SetPathByPrimaryId secondary null", false, E_INVALIDARG,
       [=](L l, P) { return l->SetPathByPrimaryId(20, p1(), 20, nullptr, 1, 1, "n", 0); }},
      {"SetPathByPrimaryId outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->SetPathByPrimaryId(20, p1(), 20, s1(), 1, 1, "n", 0); }},
      {"SetPathByPrimaryId long path", true, E_INVALIDARG,
       [=](L l, P) {
         return l->SetPathByPrimaryId(20, p1(), 20, s1(), 1, 1, long_path.c_str(), 0);
       }},
      {"SetPathByPrimaryId unlisted", true, E_FAIL,
       [=](L l, P) { return l->SetPathByPrimaryId(20, nid(), 20, s1(), 1, 1, "n", 0); }},
      {"SetPathBySecondaryId primary length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->SetPathBySecondaryId(20, s1(), 0, p1(), 1, 1, "n", 0); }},
      {"SetPathBySecondaryId path null", false, E_INVALIDARG,
       [=](L l, P) { return l->SetPathBySecondaryId(20, s1(), 20, p1(), 1, 1, nullptr, 0); }},
      {"SetPathBySecondaryId outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->SetPathBySecondaryId(20, s1(), 20, p1(), 1, 1, "n", 0); }},
      {"SetPathBySecondaryId long path", true, E_INVALIDARG,
       [=](L l, P) {
         return l->SetPathBySecondaryId(20, s1(), 20, p1(), 1, 1, long_path.c_str(), 0);
       }},
      // Removal by identifier.
      {"RemoveByPrimaryId length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->RemoveByPrimaryId(0, p1()); }},
      {"RemoveByPrimaryId null", true, E_INVALIDARG,
       [=](L l, P) { return l->RemoveByPrimaryId(20, nullptr); }},
      {"RemoveByPrimaryId outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->RemoveByPrimaryId(20, p1()); }},
      {"RemoveByPrimaryId unlisted", true, E_FAIL,
       [=](L l, P) { return l->RemoveByPrimaryId(20, nid()); }},
      {"RemoveBySecondaryId null", false, E_INVALIDARG,
       [=](L l, P) { return l->RemoveBySecondaryId(20, nullptr); }},
      {"RemoveBySecondaryId outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->RemoveBySecondaryId(20, s1()); }},
      {"RemoveBySecondaryId listed primary only", true, E_FAIL,
       [=](L l, P) { return l->RemoveBySecondaryId(20, p1()); }},
      // Counted paths: no check, no update check; a null pointer with a
      // length is refused, a zero length is the empty path.
      {"RemoveByPath null with length", false, E_INVALIDARG,
       [=](L l, P) { return l->RemoveByPath(3, nullptr); }},
      {"RemoveByPath null empty", false, E_FAIL,
       [=](L l, P) { return l->RemoveByPath(0, nullptr); }},
      {"RemoveByPath other case", false, E_FAIL,
       [=](L l, P) { return l->RemoveByPath(len(listed_path), "LISTED.bin"); }},
      {"RenamePath old null with length", false, E_INVALIDARG,
       [=](L l, P) { return l->RenamePath(3, nullptr, 1, "n"); }},
      {"RenamePath new null with length", false, E_INVALIDARG,
       [=](L l, P) { return l->RenamePath(len(listed_path), lp, 1, nullptr); }},
      {"RenamePath unlisted with long new path", false, E_FAIL,
       [=](L l, P) { return l->RenamePath(1, "u", len(long_path), long_path.c_str()); }},
      {"RenamePath long new path", false, E_INVALIDARG,
       [=](L l, P) {
         return l->RenamePath(len(listed_path), lp, len(long_path), long_path.c_str());
       }},
      // A length that no listed path has is answered without reading the
      // bytes: nothing is found under it, and no record can be given it.
      {"RemoveByPath 260 bytes of a short buffer", false, E_FAIL,
       [=](L l, P) { return l->RemoveByPath(past_the_limit, short_text()); }},
      {"RemoveByPath 4 GiB of a short buffer", false, E_FAIL,
       [=](L l, P) { return l->RemoveByPath(huge_length, short_text()); }},
      {"RenamePath old path 4 GiB of a short buffer", false, E_FAIL,
       [=](L l, P) { return l->RenamePath(huge_length, short_text(), 1, "n"); }},
      {"RenamePath new path 260 bytes of a short buffer", false, E_INVALIDARG,
       [=](L l, P) { return l->RenamePath(len(listed_path), lp, past_the_limit, short_text()); }},
      {"RenamePath new path 4 GiB of a short buffer", false, E_INVALIDARG,
       [=](L l, P) { return l->RenamePath(len(listed_path), lp, huge_length, short_text()); }},
      {"RenamePath unlisted, new path 4 GiB of a short buffer", false, E_FAIL,
       [=](L l, P) { return l->RenamePath(1, "u", huge_length, short_text()); }},
      // Queries by identifier.
      {"QueryByPrimaryId length 0", false, E_INVALIDARG,
       [=](L l, P) { return l->QueryByPrimaryId(0, p1(), &o->a, &o->size, &o->b, &o->status); }},
      {"QueryByPrimaryId null sinks outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->QueryByPrimaryId(20, p1(), nullptr, nullptr, nullptr, nullptr); }},
      {"QueryByPrimaryId null id sink", true, E_POINTER,
       [=](L l, P) { return l->QueryByPrimaryId(20, p1(), nullptr, &o->size, &o->b, &o->status); }},
      {"QueryByPrimaryId null size", true, E_POINTER,
       [=](L l, P) { return l->QueryByPrimaryId(20, p1(), &o->a, nullptr, &o->b, &o->status); }},
      {"QueryByPrimaryId null path sink", true, E_POINTER,
       [=](L l, P) { return l->QueryByPrimaryId(20, p1(), &o->a, &o->size, nullptr, &o->status); }},
      {"QueryByPrimaryId null status", true, E_POINTER,
       [=](L l, P) { return l->QueryByPrimaryId(20, p1(), &o->a, &o->size, &o->b, nullptr); }},
      {"QueryByPrimaryId unlisted with null sink", true, E_POINTER,
       [=](L l, P) {
         return l->QueryByPrimaryId(20, nid(), nullptr, &o->size, &o->b, &o->status);
       }},
      {"QueryByPrimaryId unlisted", true, E_FAIL,
       [=](L l, P) { return l->QueryByPrimaryId(20, nid(), &o->a, &o->size, &o->b, &o->status); }},
      {"QueryBySecondaryId null", false, E_INVALIDARG,
       [=](L l, P) {
         return l->QueryBySecondaryId(20, nullptr, &o->a, &o->size, &o->b, &o->status);
       }},
      {"QueryBySecondaryId outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->QueryBySecondaryId(20, s1(), &o->a, &o->size, &o->b, &o->status); }},
      {"QueryBySecondaryId null status", true, E_POINTER,
       [=](L l, P) { return l->QueryBySecondaryId(20, s1(), &o->a, &o->size, &o->b, nullptr); }},
      // QueryByPath checks nothing before the update check.
      {"QueryByPath all null outside an update", false, E_ACCESSDENIED,
       [=](L l, P) { return l->QueryByPath(nullptr, nullptr, nullptr, 5, nullptr, nullptr); }},
      {"QueryByPath null secondary sink", true, E_POINTER,
       [=](L l, P) {
         return l->QueryByPath(nullptr, &o->b, &o->size, len(listed_path), lp, &o->status);
       }},
      {"QueryByPath null path with length", true, E_INVALIDARG,
       [=](L l, P) { return l->QueryByPath(&o->a, &o->b, &o->size, 5, nullptr, &o->status); }},
      {"QueryByPath null status", true, E_POINTER,
       [=](L l, P) {
         return l->QueryByPath(&o->a, &o->b, &o->size, len(listed_path), lp, nullptr);
       }},
      {"QueryByPath null path with length and null status", true, E_INVALIDARG,
       [=](L l, P) { return l->QueryByPath(&o->a, &o->b, &o->size, 5, nullptr, nullptr); }},
      {"QueryByPath 4 GiB of a short buffer", true, E_FAIL,
       [=](L l, P) {
         return l->QueryByPath(&o->a, &o->b, &o->size, huge_length, short_text(), &o->status);
       }},
      {"QueryByPath 260 bytes of a short buffer", true, E_FAIL,
       [=](L l, P) {
         return l->QueryByPath(&o->a, &o->b, &o->size, past_the_limit, short_text(), &o->status);
       }},
      {"QueryByPath empty path", true, E_FAIL,
       [=](L l, P) { return l->QueryByPath(&o->a, &o->b, &o->size, 0, nullptr, &o->status); }},
      {"Save outside an update", false, E_ACCESSDENIED, [=](L l, P) { return l->Save(); }},
      // The provider checks nothing itself.
      {"EnumResources null sink", false, E_POINTER,
       [=](L, P p) { return p->EnumResources(nullptr); }},
      {"OpenByPrimaryId null out", false, E_POINTER,
       [=](L, P p) { return p->OpenByPrimaryId(20, p1(), 0, nullptr); }},
      {"OpenByPrimaryId null id", false, E_INVALIDARG,
       [=](L, P p) { return p->OpenByPrimaryId(20, nullptr, 0, &o->res); }},
      {"OpenBySecondaryId null id, length 0", false, E_INVALIDARG,
       [=](L, P p) { return p->OpenBySecondaryId(0, nullptr, 0, &o->res); }},
  };
}

TEST(ListArgs, EachResultIsDecidedInOrderAndARefusedCallChangesNothing) {
  for (const call_case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh store for every case, listing one record.
    test_support::seam_scope seam;
    list_refs refs = make_list();
    ASSERT_TRUE(refs.list && refs.provider);
    IP2pLocalFileList* l = refs.list.get();
    ASSERT_EQ(l->BeginUpdate(), S_OK);
    ASSERT_EQ(l->AddFile(20, p1(), 20, s1(), 7, len(listed_path), listed_path.c_str(), 3), S_OK);
    if (!c.update_open) {
      ASSERT_EQ(l->EndUpdate(), S_OK);
    }

    outs fresh;
    fresh.size = 0xABCD;
    fresh.status = 0xEEEE;
    fresh.res = reinterpret_cast<IP2pUploadRes*>(std::uintptr_t{0x10});
    o = &fresh;
    EXPECT_EQ(c.call(l, refs.provider.get()), c.expected);
    o = nullptr;

    EXPECT_TRUE(fresh.log.empty());
    EXPECT_EQ(fresh.size, 0xABCDu);
    EXPECT_EQ(fresh.status, 0xEEEEu);
    const std::string name = c.name;
    if (name.rfind("Open", 0) == 0 && name.find("null id") != std::string::npos) {
      EXPECT_EQ(fresh.res, nullptr);  // the open methods clear it first
    }
    const store::rclist_manager* manager = store::rclist_manager::instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->records().size(), 1u);
    const store::rclist_item& record = *manager->records().begin();
    EXPECT_EQ(record.path, listed_path);
    EXPECT_EQ(record.file_size, 7u);
    if (c.update_open) {
      EXPECT_EQ(l->EndUpdate(), S_OK);
    }
  }
}

TEST_F(ListTest, TheLongestStorablePathIsTaken) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->AddFile(20, p1(), 20, s1(), 1, 1, longest_path.c_str(), 0), S_OK);
  EXPECT_EQ(list_->SetPathByPrimaryId(20, p1(), 20, s1(), 1, 1, longest_path.c_str(), 0), S_OK);
  EXPECT_EQ(list_->RenamePath(len(longest_path), longest_path.c_str(), len(longest_path),
                              longest_path.c_str()),
            S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
}

}  // namespace
}  // namespace velmora::service_test
