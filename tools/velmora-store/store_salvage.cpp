#include "tools/velmora-store/store_salvage.h"

#include <string>

#include "store/rclist.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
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
  if (read.outcome == store::load_outcome::absent || read.outcome == store::load_outcome::unreadable) {
    err << "velmora-store salvage: cannot read " << damaged << ": " << why_unreadable(read) << '\n';
    return exit_failed;
  }
  const int saved = report_save("velmora-store salvage", out,
                                store::save_store(out, records, store::save_options{}), err);
  if (saved != exit_ok) return saved;
  const store::read_report& r = read.report;
  report << "kept " << records.size() << (records.size() == 1 ? " record" : " records");
  if (r.record_count) report << " of " << *r.record_count << " counted";
  const store_damage damage = describe_damage(r);
  report << " from " << damaged << " in " << out << "; ";
  if (!damage.damaged()) {
    report << "nothing in " << damaged << " is damaged\n";
    return exit_ok;
  }
  report << damaged << " is damaged: " << damage.what;
  if (!damage.decoding.empty() && damage.decoding != damage.what) report << "; " << damage.decoding;
  report << '\n';
  return exit_ok;
}

}  // namespace velmora::tools
