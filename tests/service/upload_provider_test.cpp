// The upload resource provider: which records it reports and how, and the
// two open methods with every reference given back on every exit.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "service/current_host.h"
#include "store/rclist.h"
#include "store/rclist_manager.h"
#include "store/store_save.h"
#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

const test_id a1 = make_id(1);
const test_id a2 = make_id(2);
const test_id b1 = make_id(3);
const test_id b2 = make_id(4);
const test_id c1 = make_id(5);
const test_id c2 = make_id(6);
const test_id d1 = make_id(7);
const test_id d2 = make_id(8);
const test_id e1 = make_id(9);
const test_id e2 = make_id(10);

TEST_F(ListTest, AnEmptyListReportsNothing) {
  upload_res_sink sink(log_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(sink.references(), 1u);
}

TEST_F(ListTest, ReportsPresentFilesOfTheRecordedSizeInListOrder) {
  const std::string kept = data_file("kept.bin", 10);
  const std::string gone = data_file("gone.bin", 10);
  const std::string grown = data_file("grown.bin", 10);
  const std::string shrunk = data_file("shrunk.bin", 10);
  const std::string empty = data_file("empty.bin", 0);
  ASSERT_EQ(add(a1, a2, 10, kept, 0), S_OK);
  ASSERT_EQ(add(b1, b2, 10, gone, 1), S_OK);
  ASSERT_EQ(add(c1, c2, 10, grown, 1), S_OK);
  ASSERT_EQ(add(e1, e2, 10, shrunk, 0), S_OK);
  ASSERT_EQ(add(d1, d2, 0, empty, 1), S_OK);
  ASSERT_TRUE(platform::remove_file(gone));
  ASSERT_TRUE(test_support::write_file(grown, std::string(11, 'y')));
  ASSERT_TRUE(test_support::write_file(shrunk, std::string(9, 'y')));

  upload_res_sink sink(log_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_EQ(log_, (journal{"OnResource " + kept, "OnResource " + empty}));
  ASSERT_EQ(sink.reports.size(), 2u);
  const resource_report& r = sink.reports[0];
  EXPECT_EQ(r.secondary_id_length, 20u);
  EXPECT_EQ(r.secondary_id, a2.text());
  EXPECT_EQ(r.primary_id_length, 20u);
  EXPECT_EQ(r.primary_id, a1.text());
  EXPECT_EQ(r.file_size, 10u);
  EXPECT_EQ(r.constant, 100u);
  EXPECT_EQ(r.path_length, kept.size());
  EXPECT_EQ(r.path, kept);
  EXPECT_TRUE(r.zero_follows);
  EXPECT_EQ(sink.reports[1].file_size, 0u);
  // Every string handed out is followed by a zero byte, the identifiers too
  // (whatever the record holds after them: here a status of 0 and of 1).
  for (const resource_report& report : sink.reports) {
    EXPECT_TRUE(report.secondary_id_zero_follows);
    EXPECT_TRUE(report.primary_id_zero_follows);
  }
  // Left out, but still listed.
  EXPECT_EQ(store::rclist_manager::instance()->records().size(), 5u);
}

// A record whose size has all 64 bits set survives a reload while its file
// is missing (the search's "nothing" is that size); it stays listed, but a
// file that is not there is never offered.
TEST_F(ListTest, AFileThatIsNotThereIsNeverOfferedWhateverItsRecordedSize) {
  const std::string kept = data_file("kept.bin", 4);
  const std::string never = data_.file("never.bin");
  ASSERT_EQ(add(a1, a2, platform::no_file_size, never, 0), S_OK);
  ASSERT_EQ(add(b1, b2, 4, kept, 0), S_OK);
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  ASSERT_EQ(list_->Save(), S_OK);
  ASSERT_EQ(list_->EndUpdate(), S_OK);

  // A fresh list object reloads the store, verifying every record.
  refs_ = list_refs{};
  refs_ = make_list();
  list_ = refs_.list.get();
  provider_ = refs_.provider.get();
  ASSERT_EQ(store::rclist_manager::instance()->records().size(), 2u) << "the reload keeps both";

  upload_res_sink sink(log_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_EQ(log_, (journal{"OnResource " + kept}));
}

#ifdef _WIN32
// Windows reaches "kept.bin" through "kept.bin." and a device through "NUL":
// neither spelling names the file it reaches, so neither is offered.
TEST_F(ListTest, SpellingsOfAnotherFileOrOfADeviceAreNotOffered) {
  const std::string kept = data_file("kept.bin", 10);
  ASSERT_EQ(add(a1, a2, 10, kept + ".", 0), S_OK);
  ASSERT_EQ(add(b1, b2, 10, kept + " ", 0), S_OK);
  ASSERT_EQ(add(c1, c2, 0, data_.file("NUL"), 0), S_OK);
  ASSERT_EQ(add(d1, d2, 10, kept, 0), S_OK);
  upload_res_sink sink(log_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_EQ(log_, (journal{"OnResource " + kept}));
}
#endif

// A sink that calls back into the list from inside the walk: it takes each
// record it is handed off the list.
class removing_sink final : public counted<IP2pUploadResSink> {
 public:
  removing_sink(journal& log, IP2pLocalFileList* list) : counted(log), list_(list) {}
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t path_length,
                                       const char* path) override {
    seen.emplace_back(path, path_length);
    EXPECT_EQ(list_->BeginUpdate(), S_OK);
    results.push_back(list_->RemoveByPath(path_length, path));
    EXPECT_EQ(list_->EndUpdate(), S_OK);
    return S_OK;
  }
  std::vector<std::string> seen;
  std::vector<HRESULT> results;

 private:
  IP2pLocalFileList* list_;
};

TEST_F(ListTest, ASinkMayEditTheListAndTheWalkGoesOnOverWhatItBeganWith) {
  const std::string one = data_file("one.bin", 3);
  const std::string two = data_file("two.bin", 3);
  const std::string three = data_file("three.bin", 3);
  ASSERT_EQ(add(a1, a2, 3, one, 0), S_OK);
  ASSERT_EQ(add(b1, b2, 3, two, 0), S_OK);
  ASSERT_EQ(add(c1, c2, 3, three, 0), S_OK);
  removing_sink sink(log_, list_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_EQ(sink.seen, (std::vector<std::string>{one, two, three}));
  EXPECT_EQ(sink.results, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
  EXPECT_TRUE(store::rclist_manager::instance()->records().empty());
}

// A sink that does what it likes on its first call.
class acting_sink final : public counted<IP2pUploadResSink> {
 public:
  acting_sink(journal& log, std::function<void()> act) : counted(log), act_(std::move(act)) {}
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t path_length,
                                       const char* path) override {
    seen.emplace_back(path, path_length);
    if (seen.size() == 1) act_();
    return S_OK;
  }
  std::vector<std::string> seen;

 private:
  std::function<void()> act_;
};

// Over a list of many walk pieces, the sink edits records the walk has not
// reached yet, saves, and has the list reloaded from a store that another
// process wrote: the walk still reports the list it began with, whole.
TEST_F(ListTest, AWalkOfManyPiecesGoesOnOverWhatItBeganWithWhateverTheSinkDoes) {
  constexpr std::uint32_t count = 1500;
  const auto id = [](std::uint32_t n, std::uint8_t salt) {
    test_id made = make_id(salt);
    made.bytes[0] = static_cast<std::uint8_t>(n);
    made.bytes[1] = static_cast<std::uint8_t>(n >> 8);
    return made;
  };
  // Files of one byte each: the walk offers only files that are there.
  std::vector<std::string> listed;
  ASSERT_EQ(list_->BeginUpdate(), S_OK);
  for (std::uint32_t n = 0; n < count; ++n) {
    listed.push_back(data_file("walked" + std::to_string(n), 1));
    ASSERT_EQ(
        list_->AddFile(20, id(n, 1).data(), 20, id(n, 2).data(), 1, 1, listed.back().c_str(), 0),
        S_OK);
  }
  ASSERT_EQ(list_->Save(), S_OK);
  ASSERT_EQ(list_->EndUpdate(), S_OK);

  // What another process saves meanwhile: the first half of the list.
  std::vector<store::rclist_item> other_half(stored_records());
  other_half.resize(count / 2);
  acting_sink sink(log_, [&] {
    EXPECT_EQ(list_->BeginUpdate(), S_OK);
    for (std::uint32_t n = count - 400; n < count; ++n)
      EXPECT_EQ(list_->RemoveByPrimaryId(20, id(n, 1).data()), S_OK);
    const std::string renamed = "renamed";
    EXPECT_EQ(list_->RenamePath(static_cast<std::uint32_t>(listed[900].size()), listed[900].c_str(),
                                static_cast<std::uint32_t>(renamed.size()), renamed.c_str()),
              S_OK);
    EXPECT_EQ(list_->Save(), S_OK);
    EXPECT_EQ(list_->EndUpdate(), S_OK);
    store::rclist written;
    for (const store::rclist_item& r : other_half) written.append(r);
    EXPECT_EQ(store::save_store(store::rclist_manager::instance()->store_path(), written,
                                store::save_options{})
                  .outcome,
              store::save_outcome::saved);
    EXPECT_EQ(list_->BeginUpdate(), S_OK);  // reloads the other process's store
    EXPECT_EQ(list_->EndUpdate(), S_OK);
  });
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  EXPECT_EQ(sink.seen, listed);
  EXPECT_EQ(store::rclist_manager::instance()->records().size(), count / 2);
}

TEST_F(ListTest, ReportsTheStatusAsTwoFlags) {
  struct {
    std::uint32_t status;
    std::uint32_t is_0;
    std::uint32_t is_1;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}, {0xFF, 0, 0}};
  std::uint8_t n = 10;
  for (const auto& c : cases) {
    const std::string path = data_file("s" + std::to_string(c.status), 4);
    ASSERT_EQ(add(make_id(n), make_id(static_cast<std::uint8_t>(n + 1)), 4, path, c.status), S_OK);
    n = static_cast<std::uint8_t>(n + 2);
  }
  upload_res_sink sink(log_);
  EXPECT_EQ(provider_->EnumResources(&sink), S_OK);
  ASSERT_EQ(sink.reports.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].status);
    EXPECT_EQ(sink.reports[i].status_is_0, cases[i].is_0);
    EXPECT_EQ(sink.reports[i].status_is_1, cases[i].is_1);
  }
}

// ---------------------------------------------------------------------------
// Opening.

class ProviderOpen : public ListTest {
 public:
  ProviderOpen() : host_(log_), files_(log_), file_(log_) {
    path_ = data_file("shared.bin", 12);
    EXPECT_EQ(add(a1, a2, 12, path_, 0), S_OK);
    host_.files = &files_;
    files_.file = &file_;
    file_.size = 12;
    current_host = com::CComPtr<IDownloadLibHost>(&host_);
    files_.record_releases(releases_, "file service");
    file_.record_releases(releases_, "opened file");
  }
  ~ProviderOpen() override { current_host.reset(); }

  HRESULT open_primary(IP2pUploadRes** out) {
    return provider_->OpenByPrimaryId(20, a1.data(), 0, out);
  }

  void expect_balanced() {
    EXPECT_EQ(host_.references(), 2u);  // the test's and current_host's
    EXPECT_EQ(files_.references(), 1u);
    EXPECT_EQ(file_.references(), 1u);
  }

  std::string path_;
  host host_;
  file_service files_;
  opened_file file_;
  journal releases_;  // what the module gave back, in order
};

// The opened file goes back before the file service that opened it.
const journal both_released = {"opened file", "file service"};

TEST_F(ProviderOpen, OpensByEitherIdentifierAndHandsTheReferenceToTheCaller) {
  for (bool by_primary : {true, false}) {
    SCOPED_TRACE(by_primary);
    log_.clear();
    releases_.clear();
    IP2pUploadRes* res = reinterpret_cast<IP2pUploadRes*>(&log_);
    const HRESULT result = by_primary ? provider_->OpenByPrimaryId(0, a1.data(), 77, &res)
                                      : provider_->OpenBySecondaryId(5, a2.data(), ~0ull, &res);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(res, file_.as_upload_res());
    EXPECT_EQ(log_, (journal{"GetComponent IFileService null-out", "OpenFile null-out " + path_,
                             "GetSize 0", "QueryInterface IP2pUploadRes"}));
    EXPECT_TRUE(files_.path_zero_follows);
    EXPECT_EQ(files_.references(), 1u);
    EXPECT_EQ(file_.references(), 2u);  // the caller's
    EXPECT_EQ(releases_, both_released);
    res->Release();
    expect_balanced();
  }
}

TEST_F(ProviderOpen, EveryFailureGivesEFailANullOutAndEveryReferenceBack) {
  struct failure {
    const char* name;
    std::function<void(ProviderOpen&)> arrange;
    std::size_t calls;  // how far it got with the host
    journal released;   // in this order
  };
  const journal service_released = {"file service"};
  const failure failures[] = {
      {"identifier listed only as secondary", [](ProviderOpen&) {}, 0, {}},
      {"no file service", [](ProviderOpen& t) { t.host_.files = nullptr; }, 1, {}},
      {"open refused",
       [](ProviderOpen& t) {
         t.files_.open_result = E_ACCESSDENIED;
         t.files_.file = nullptr;
       },
       2, service_released},
      {"open refused with a file given", [](ProviderOpen& t) { t.files_.open_result = E_FAIL; }, 2,
       both_released},
      {"S_FALSE with a file given", [](ProviderOpen& t) { t.files_.open_result = S_FALSE; }, 2,
       both_released},
      {"S_OK without a file", [](ProviderOpen& t) { t.files_.file = nullptr; }, 2,
       service_released},
      {"smaller file", [](ProviderOpen& t) { t.file_.size = 11; }, 3, both_released},
      {"larger file", [](ProviderOpen& t) { t.file_.size = 12 + (1ull << 32); }, 3, both_released},
      {"no IP2pUploadRes", [](ProviderOpen& t) { t.file_.answers_upload_res = false; }, 4,
       both_released},
      {"no IP2pUploadRes, the host's garbage left in the out",
       [](ProviderOpen& t) {
         t.file_.answers_upload_res = false;
         t.file_.left_on_refusal = &t.releases_;
       },
       4, both_released},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.name);
    host_.files = &files_;
    files_.file = &file_;
    files_.open_result = S_OK;
    file_.size = 12;
    file_.answers_upload_res = true;
    file_.left_on_refusal = nullptr;
    f.arrange(*this);
    log_.clear();
    releases_.clear();
    IP2pUploadRes* res = reinterpret_cast<IP2pUploadRes*>(&log_);
    const HRESULT result =
        f.calls == 0 ? provider_->OpenByPrimaryId(20, a2.data(), 0, &res) : open_primary(&res);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(log_.size(), f.calls);
    EXPECT_EQ(releases_, f.released);
    expect_balanced();
  }
}

TEST_F(ProviderOpen, ARecordOfSize0TakesTheFileAtAnySize) {
  const std::string empty = data_file("empty.bin", 0);
  ASSERT_EQ(add(b1, b2, 0, empty, 0), S_OK);
  file_.size = 12345;
  IP2pUploadRes* res = nullptr;
  ASSERT_EQ(provider_->OpenBySecondaryId(20, b2.data(), 0, &res), S_OK);
  EXPECT_EQ(files_.opened_path, empty);
  res->Release();
  expect_balanced();
}

TEST_F(ProviderOpen, WorksOutsideAnUpdateAndFailsWithoutAHost) {
  IP2pUploadRes* res = nullptr;
  ASSERT_EQ(open_primary(&res), S_OK);  // no BeginUpdate anywhere
  res->Release();
  current_host.reset();
  res = reinterpret_cast<IP2pUploadRes*>(&log_);
  log_.clear();
  EXPECT_EQ(open_primary(&res), E_FAIL);
  EXPECT_EQ(res, nullptr);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(host_.references(), 1u);
  EXPECT_EQ(files_.references(), 1u);
  EXPECT_EQ(file_.references(), 1u);
}

}  // namespace
}  // namespace velmora::service_test
