#include "tools/velmora-store/store_salvage.h"

#include <string>

#include "store/rclist.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "tools/common/exit_status.h"
#include "tools/common/store_damage.h"
#include "tools/velmora-store/save_report.h"

namespace velmora::tools {

int salvage_store(const std::string& damaged, const std::string& out, std::ostream& report,
                  std::ostream& err) {
  store::rclist records;
  store::list_sink sink(records);
  const store::load_result read = store::read_every_record(damaged, sink);
  if (read.outcome == store::load_outcome::absent ||
      read.outcome == store::load_outcome::unreadable) {
    err << "velmora-store salvage: cannot read " << damaged << ": " << why_unreadable(read) << '\n';
    return exit_failed;
  }
  const store::read_report& r = read.report;
  std::string found =
      "kept " + std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
  if (r.record_count) found += " of " + std::to_string(*r.record_count) + " counted";
  const store_damage damage = describe_damage(r);
  std::string state = damage.damaged() ? damaged + " is damaged: " + damage.what
                                       : "nothing in " + damaged + " is damaged";
  if (!damage.decoding.empty() && damage.decoding != damage.what) state += "; " + damage.decoding;
  if (records.empty()) {
    err << "velmora-store salvage: no record of " << damaged << " could be salvaged (" << state
        << "); " << out << " is not written\n";
    return exit_failed;
  }
  const store::store_write_guard guard(out);
  const int saved = write_store_file("velmora-store salvage", out, records, write_options{}, err);
  if (saved != exit_ok) return saved;
  report << found << " from " << damaged << " in " << out << "; " << state << '\n';
  return exit_ok;
}

}  // namespace velmora::tools
