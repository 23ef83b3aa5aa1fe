#include "tools/velmora-store/store_edit.h"

#include <sstream>
#include <vector>

#include "platform/child_command.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
#include "store/store_location.h"
#include "tools/common/exit_status.h"
#include "tools/common/record_json.h"
#include "tools/common/store_damage.h"
#include "tools/velmora-store/save_report.h"

namespace velmora::tools {

namespace {

constexpr char command_name[] = "velmora-store edit";

// The records of `file` as JSON Lines; false after a message when the store
// cannot be edited as it is.
bool records_as_lines(const std::string& file, std::string& lines, std::ostream& err) {
  std::vector<store::rclist_item> records;
  store::vector_sink sink(records);
  const store::load_result loaded = store::load_store(file, sink, store::load_access::read_only);
  switch (loaded.outcome) {
    case store::load_outcome::absent:
    case store::load_outcome::loaded: break;
    case store::load_outcome::damaged:
      err << command_name << ": " << file << " is damaged (velmora-store dump says how); "
          << "velmora-store salvage recovers what still decodes; it is left unchanged\n";
      return false;
    case store::load_outcome::unreadable:
      err << command_name << ": cannot read " << file << ": " << why_unreadable(loaded)
          << "; it is left unchanged\n";
      return false;
  }
  for (const store::rclist_item& record : records) lines += record_to_json(record).dump() + '\n';
  return true;
}

}  // namespace

int edit_store(const std::string& file, const std::vector<std::string>& command,
               const import_options& options, std::ostream& err) {
  // From the read to the write: no module's update comes in between.
  const store::store_write_guard guard(file);
  if (!guard.why_not().empty())
    err << command_name << ": " << file << " is edited without the named mutex: " << guard.why_not()
        << '\n';
  std::string input;
  if (!records_as_lines(file, input, err)) return exit_failed;
  const platform::command_run run = platform::run_filter(command, input);
  if (!run.started) {
    err << command_name << ": cannot run " << command[0] << ": " << run.error << "; " << file
        << " is left unchanged\n";
    return exit_failed;
  }
  if (run.exit_code != 0) {
    err << command_name << ": " << command[0] << " exited with status " << run.exit_code << "; "
        << file << " is left unchanged\n";
    return exit_failed;
  }
  std::istringstream output(run.output);
  store::rclist records;
  if (!parse_records(output, options, records, err, command_name)) {
    err << command_name << ": in what " << command[0] << " printed; " << file
        << " is left unchanged\n";
    return exit_failed;
  }
  write_options write;
  write.allow_empty = options.allow_empty;
  return write_store_file(command_name, file, records, write, err);
}

}  // namespace velmora::tools
