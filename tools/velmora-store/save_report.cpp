#include "tools/velmora-store/save_report.h"

#include "tools/common/exit_status.h"

namespace velmora::tools {

int report_save(const char* command, const std::string& file, const store::save_result& saved,
                std::ostream& err) {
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

}  // namespace velmora::tools
