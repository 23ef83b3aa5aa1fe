#include "tools/velmora-store/store_salvage.h"

#include <string>

#include "store/rclist.h"
#include "store/record_sinks.h"
#include "store/store_format.h"
#include "store/store_load.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "tools/common/exit_status.h"
#include "tools/velmora-store/save_report.h"

namespace velmora::tools {

namespace {

// Why decoding ended where it did, for a person.
std::string stop_reason(const store::read_report& report) {
  switch (report.end) {
    case store::read_end::short_header: return "the file is shorter than a header";
    case store::read_end::short_body:
      // Decoded as far as the file goes.
      if (report.decoding && *report.decoding == store::decode_end::truncated)
        return "the file ends inside the body, " + std::to_string(report.body_bytes_read) + " of " +
               std::to_string(report.header ? report.header->body_length : 0) + " body bytes";
      return "the body ends early";
    case store::read_end::read_failed: return "a read failed";
    case store::read_end::too_large: return "the records do not fit in memory";
    case store::read_end::body_too_long:
      return "the header gives a body longer than its record count can fill";
    case store::read_end::complete:
    case store::read_end::check_failed:
    case store::read_end::path_too_long:
    case store::read_end::truncated:
      break;
  }
  if (!report.decoding) return "the body holds no record count";
  switch (*report.decoding) {
    case store::decode_end::complete: return "every counted record decoded";
    case store::decode_end::path_too_long:
      return "a path length of " + std::to_string(store::path_length_limit) + " or more";
    case store::decode_end::truncated: return "a record runs past the end of the body";
  }
  return "";
}

}  // namespace

int salvage_store(const std::string& damaged, const std::string& out, std::ostream& report,
                  std::ostream& err) {
  store::rclist records;
  store::list_sink sink(records);
  const store::load_result read = store::read_every_record(damaged, sink);
  if (read.outcome == store::load_outcome::absent || read.outcome == store::load_outcome::unreadable) {
    err << "velmora-store salvage: cannot read " << damaged << ": "
        << (read.error.text.empty() ? "a read failed" : read.error.text) << '\n';
    return exit_failed;
  }
  const store::read_report& r = read.report;
  std::string found = "kept " + std::to_string(records.size()) +
                      (records.size() == 1 ? " record" : " records");
  if (r.record_count) found += " of " + std::to_string(*r.record_count) + " counted";
  std::string stop = "decoding stopped at body offset " + std::to_string(r.decoded_to) + ": " +
                     stop_reason(r);
  if (r.computed_check && !r.check_ok) stop += " (the body's check fails)";
  if (records.empty()) {
    err << "velmora-store salvage: no record of " << damaged << " could be salvaged ("
        << stop << "); " << out << " is not written\n";
    return exit_failed;
  }
  const store::store_write_guard guard(out);
  const int saved = write_store_file("velmora-store salvage", out, records, write_options{}, err);
  if (saved != exit_ok) return saved;
  report << found << " from " << damaged << " in " << out << "; " << stop << '\n';
  return exit_ok;
}

}  // namespace velmora::tools
