// The list service's update rule, results and sinks over a real store.
#include <new>
#include <string>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

const store::rclist_manager& manager() { return *store::rclist_manager::instance(); }
std::uint32_t len(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

const test_id a1 = make_id(1);
const test_id a2 = make_id(2);
const test_id b1 = make_id(3);
const test_id b2 = make_id(4);

TEST_F(ListTest, TheUpdateFlagCountsNothing) {
  EXPECT_EQ(list_->EndUpdate(), S_OK);  // without BeginUpdate
  EXPECT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  EXPECT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 1, 1, "p", 0), E_ACCESSDENIED);
  EXPECT_EQ(list_->EndUpdate(), S_OK);  // gives back the second count of the mutex
  EXPECT_TRUE(manager().records().empty());
}

TEST_F(ListTest, ByPathMethodsWorkOutsideAnUpdate) {
  ASSERT_EQ(add(a1, a2, 5, "old", 0), S_OK);
  EXPECT_EQ(list_->RenamePath(3, "old", 3, "new"), S_OK);
  EXPECT_EQ(manager().records().begin()->path, "new");
  EXPECT_EQ(list_->RemoveByPath(3, "new"), S_OK);
  EXPECT_TRUE(manager().records().empty());
  EXPECT_EQ(list_->RemoveByPath(3, "new"), E_FAIL);
}

TEST_F(ListTest, AddFileOnAListedPrimaryIdFailsButRePathsAndSaveWritesIt) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 10, 5, "first", 1), S_OK);
  EXPECT_EQ(manager().records().size(), 1u);
  EXPECT_EQ(list_->AddFile(20, a1.data(), 20, b2.data(), 99, 6, "second", 2), E_FAIL);
  ASSERT_EQ(manager().records().size(), 1u);
  const store::rclist_item& record = *manager().records().begin();
  EXPECT_EQ(record.path, "second");
  EXPECT_EQ(record.secondary_id.data()[0], a2.bytes[0]);
  EXPECT_EQ(record.file_size, 10u);
  EXPECT_EQ(record.status, 1u);
  EXPECT_EQ(list_->Save(), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);

  const std::vector<store::rclist_item> stored = stored_records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].path, "second");
  EXPECT_EQ(stored[0].file_size, 10u);
  EXPECT_EQ(stored[0].status, 1u);
  EXPECT_EQ(stored[0].primary_id.bytes, a1.bytes);
  EXPECT_EQ(stored[0].secondary_id.bytes, a2.bytes);
}

TEST_F(ListTest, ATerminatedPathEndsAtItsZeroByteWhateverItsLength) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 1, 1, "abc", 0x1FF), S_OK);
  EXPECT_EQ(manager().records().begin()->path, "abc");
  EXPECT_EQ(manager().records().begin()->status, 0xFFu);  // the low byte of the status
  EXPECT_EQ(list_->SetPathBySecondaryId(20, a2.data(), 20, a1.data(), 1, 100, "de\0fg", 0), S_OK);
  EXPECT_EQ(manager().records().begin()->path, "de");
  EXPECT_EQ(list_->EndUpdate(), S_OK);
}

TEST_F(ListTest, SetPathBySecondaryIdNeedsOnlyTheSecondaryId) {
  ASSERT_EQ(add(a1, a2, 1, "one", 0), S_OK);
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->SetPathBySecondaryId(20, a2.data(), 20, b1.data(), 5, 3, "two", 9), S_OK);
  EXPECT_EQ(list_->SetPathBySecondaryId(20, b1.data(), 20, a1.data(), 5, 3, "six", 9), E_FAIL);
  EXPECT_EQ(list_->SetPathByPrimaryId(20, a1.data(), 20, b2.data(), 5, 5, "three", 9), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  const store::rclist_item& record = *manager().records().begin();
  EXPECT_EQ(record.path, "three");
  EXPECT_EQ(record.file_size, 1u);
  EXPECT_EQ(record.status, 0u);
}

TEST_F(ListTest, QueryByPathCallsThePrimaryIdSinkFirstEachOnce) {
  ASSERT_EQ(add(a1, a2, 0x123456789ull, "C:\\f.bin", 7), S_OK);
  data_sink secondary(log_, "secondary");
  data_sink primary(log_, "primary");
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->QueryByPath(&secondary, &primary, &size, 8, "C:\\f.binXYZ", &status), S_OK);
  EXPECT_EQ(log_, (journal{"SetData primary", "SetData secondary"}));
  EXPECT_EQ(primary.bytes, a1.text());
  EXPECT_EQ(secondary.bytes, a2.text());
  EXPECT_EQ(primary.length, 20u);
  EXPECT_EQ(secondary.length, 20u);
  // Every string handed out is followed by a zero byte, identifiers too.
  EXPECT_TRUE(primary.zero_follows);
  EXPECT_TRUE(secondary.zero_follows);
  EXPECT_EQ(size, 0x123456789ull);
  EXPECT_EQ(status, 7u);

  log_.clear();
  EXPECT_EQ(list_->QueryByPath(&secondary, &primary, &size, 3, "C:\\", &status), E_FAIL);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  EXPECT_EQ(primary.references(), 1u);
  EXPECT_EQ(secondary.references(), 1u);
}

TEST_F(ListTest, QueriesByIdentifierDeliverTheOtherIdentifierThenThePath) {
  ASSERT_EQ(add(a1, a2, 42, "some/path", 3), S_OK);
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  struct {
    const test_id& id;
    bool by_primary;
    const test_id& other;
  } cases[] = {{a1, true, a2}, {a2, false, a1}};
  for (const auto& c : cases) {
    journal log;
    data_sink other(log, "other");
    data_sink path(log, "path");
    std::uint64_t size = 0;
    std::uint32_t status = 0;
    const HRESULT result =
        c.by_primary ? list_->QueryByPrimaryId(20, c.id.data(), &other, &size, &path, &status)
                     : list_->QueryBySecondaryId(20, c.id.data(), &other, &size, &path, &status);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(log, (journal{"SetData other", "SetData path"}));
    EXPECT_EQ(other.bytes, c.other.text());
    EXPECT_EQ(other.length, 20u);
    EXPECT_TRUE(other.zero_follows);
    EXPECT_EQ(path.bytes, "some/path");
    EXPECT_EQ(path.length, 9u);
    EXPECT_TRUE(path.zero_follows);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(status, 3u);
  }
  // The other identifier index does not answer.
  journal log;
  data_sink other(log, "other");
  data_sink path(log, "path");
  std::uint64_t size = 5;
  std::uint32_t status = 5;
  EXPECT_EQ(list_->QueryByPrimaryId(20, a2.data(), &other, &size, &path, &status), E_FAIL);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(status, 5u);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
}

TEST_F(ListTest, AnEmptyPathGoesOutAsLength0AndAnEmptyText) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 0, 1, "", 0), S_OK);  // ends at once
  data_sink other(log_, "other");
  data_sink path(log_, "path");
  std::uint64_t size = 9;
  std::uint32_t status = 9;
  ASSERT_EQ(list_->QueryByPrimaryId(20, a1.data(), &other, &size, &path, &status), S_OK);
  EXPECT_EQ(path.calls, 1);
  EXPECT_EQ(path.length, 0u);
  EXPECT_TRUE(path.non_null);
  EXPECT_TRUE(path.zero_follows);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
}

TEST_F(ListTest, ARecordWithStatusFFIsAbsentByPathButFoundByIdentifier) {
  ASSERT_EQ(add(a1, a2, 1, "ff", 0xFF), S_OK);
  EXPECT_EQ(list_->RemoveByPath(2, "ff"), E_FAIL);
  EXPECT_EQ(list_->RenamePath(2, "ff", 2, "gg"), E_FAIL);
  data_sink x(log_, "x");
  data_sink y(log_, "y");
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->QueryByPath(&x, &y, &size, 2, "ff", &status), E_FAIL);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(list_->QueryByPrimaryId(20, a1.data(), &x, &size, &y, &status), S_OK);
  EXPECT_EQ(status, 255u);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  EXPECT_EQ(manager().records().size(), 1u);
}

TEST_F(ListTest, RemovalByEachIdentifier) {
  ASSERT_EQ(add(a1, a2, 1, "x", 0), S_OK);
  ASSERT_EQ(add(b1, b2, 1, "y", 0), S_OK);
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->RemoveBySecondaryId(20, a1.data()), E_FAIL);
  EXPECT_EQ(list_->RemoveBySecondaryId(20, a2.data()), S_OK);
  EXPECT_EQ(list_->RemoveByPrimaryId(20, b1.data()), S_OK);
  EXPECT_EQ(list_->RemoveByPrimaryId(20, b1.data()), E_FAIL);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  EXPECT_TRUE(manager().records().empty());
}

TEST_F(ListTest, SaveWritesOnlyAChangedListAndNothingSurvivesUnsaved) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 1, 1, "a", 0), S_OK);
  EXPECT_EQ(list_->Save(), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  const std::string path = manager().store_path();
  const std::string written = test_support::read_file(path);
  ASSERT_FALSE(written.empty());

  // A clean list touches no file: a file deleted meanwhile stays deleted.
  ASSERT_TRUE(platform::remove_file(path));
  ASSERT_EQ(list_->BeginUpdate(), S_OK);  // a missing file reloads as empty
  EXPECT_TRUE(manager().records().empty());
  EXPECT_EQ(list_->Save(), S_OK);
  EXPECT_FALSE(test_support::file_exists(path));
  ASSERT_EQ(list_->AddFile(20, b1.data(), 20, b2.data(), 1, 1, "b", 0), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);

  // Ending the object saves nothing: the next object finds no store content.
  refs_ = list_refs();
  EXPECT_EQ(store::rclist_manager::instance(), nullptr);
  refs_ = make_list();
  ASSERT_NE(store::rclist_manager::instance(), nullptr);
  EXPECT_TRUE(manager().records().empty());
}

TEST_F(ListTest, ANewListObjectLoadsWhatWasSaved) {
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->AddFile(20, a1.data(), 20, a2.data(), 3, 1, "kept", 2), S_OK);
  EXPECT_EQ(list_->Save(), S_OK);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
  refs_ = list_refs();
  refs_ = make_list();
  ASSERT_NE(store::rclist_manager::instance(), nullptr);
  // Loaded with verification: "kept" is no file of size 3, so it is dropped.
  EXPECT_TRUE(manager().records().empty());

  const std::string file = data_file("kept.bin", 3);
  ASSERT_EQ(refs_.list->BeginUpdate(), S_OK);
  ASSERT_EQ(refs_.list->AddFile(20, a1.data(), 20, a2.data(), 3, len(file), file.c_str(), 2), S_OK);
  EXPECT_EQ(refs_.list->Save(), S_OK);
  EXPECT_EQ(refs_.list->EndUpdate(), S_OK);
  refs_ = list_refs();
  refs_ = make_list();
  ASSERT_EQ(manager().records().size(), 1u);
  EXPECT_EQ(manager().records().begin()->path, file);
}

// A sink that runs out of memory: the exception stays inside the module.
class throwing_sink final : public counted<IDataSink> {
 public:
  using counted::counted;
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t, const std::uint8_t*) override {
    throw std::bad_alloc();
  }
};

TEST_F(ListTest, AnExceptionInsideAMethodBecomesOutOfMemory) {
  ASSERT_EQ(add(a1, a2, 1, "x", 0), S_OK);
  throwing_sink sink(log_);
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  EXPECT_EQ(list_->QueryByPrimaryId(20, a1.data(), &sink, &size, &sink, &status), E_OUTOFMEMORY);
  EXPECT_EQ(list_->QueryByPath(&sink, &sink, &size, 1, "x", &status), E_OUTOFMEMORY);
  EXPECT_EQ(list_->EndUpdate(), S_OK);
}

}  // namespace
}  // namespace velmora::service_test
