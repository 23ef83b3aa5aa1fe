#include "tools/velmora-store/save_report.h"

#include <vector>

#include "store/record_sinks.h"
#include "store/store_load.h"
#include "tools/common/exit_status.h"
#include "tools/common/store_damage.h"

namespace velmora::tools {

int report_save(const char* command, const std::string& file, const store::save_result& saved,
                std::ostream& err) {
  if (!saved.damaged_copy.empty())
    err << command << ": " << file << " was damaged; its bytes are kept in " << saved.damaged_copy
        << '\n';
  switch (saved.outcome) {
    case store::save_outcome::saved:
      return exit_ok;
    case store::save_outcome::not_durable:
      err << command << ": " << file << " holds the new records, but its directory "
          << "could not be synced: they may not survive a power loss\n";
      return exit_failed;
    case store::save_outcome::refused:
    case store::save_outcome::failed:
      break;
  }
  err << command << ": cannot write " << file;
  if (!saved.error.text.empty()) err << ": " << saved.error.text;
  // A rewrite in place that failed may have changed the file.
  if (!saved.in_place) err << "; it is left unchanged";
  err << '\n';
  return exit_failed;
}

int write_store_file(const char* command, const std::string& file, const store::rclist& records,
                     const write_options& options, std::ostream& err) {
  std::vector<store::rclist_item> held;
  store::vector_sink sink(held);
  const store::load_result now = store::load_store(file, sink, store::load_access::read_only);
  bool holds_records = !held.empty();
  store::save_options save;
  switch (now.outcome) {
    case store::load_outcome::unreadable:
      err << command << ": cannot read " << file << ": " << why_unreadable(now)
          << "; nothing is known of what it holds, so it is not written over\n";
      return exit_failed;
    case store::load_outcome::damaged:
      save.keep_damaged_copy = true;
      holds_records = true;  // whatever still decodes of it
      break;
    case store::load_outcome::absent:
    case store::load_outcome::loaded:
      break;
  }
  if (records.empty() && holds_records && !options.allow_empty) {
    err << command << ": " << file << " holds records and there are none to write: refused "
        << "(--allow-empty writes an empty store over it); it is left unchanged\n";
    return exit_failed;
  }
  return report_save(command, file, store::save_store(file, records, save), err);
}

}  // namespace velmora::tools
