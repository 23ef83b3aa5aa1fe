#include "tools/velmora-store/store_import.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/system_error.h"
#include "store/store_location.h"
#include "store/store_save.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/record_json.h"
#include "tools/velmora-store/save_report.h"

namespace velmora::tools {

namespace {

using nlohmann::json;

// A problem with one line; empty when the line is good.
using problem = std::string;

problem parse_line(const std::string& line, store::rclist_item& r) {
  const json j = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return "not valid JSON";
  return record_from_json(j, r);
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The line of the first record under each key of each of the store's three
// indexes. A later record with the same key would take the index entry over,
// and the module would offer both files, or one file twice.
class key_lines {
 public:
  // The problem when `r` shares a key with an earlier line, else "".
  problem add(const store::rclist_item& r, std::size_t line) {
    problem p = note(primary_, to_hex(r.primary_id), line, "primary_id");
    if (p.empty()) p = note(secondary_, to_hex(r.secondary_id), line, "secondary_id");
    if (p.empty()) p = note(paths_, r.path, line, "path");
    return p;
  }

 private:
  static problem note(std::map<std::string, std::size_t>& seen, const std::string& key,
                      std::size_t line, const char* name) {
    const auto [at, added] = seen.emplace(key, line);
    if (added) return {};
    return std::string("its ") + name + " is also on line " + std::to_string(at->second) +
           ": two records with one key (the module finds only the later one by it, and offers "
           "both); --allow-shared-keys writes them anyway";
  }

  std::map<std::string, std::size_t> primary_, secondary_, paths_;
};

}  // namespace

bool parse_records(std::istream& in, const import_options& options, store::rclist& records,
                   std::ostream& err, const char* command) {
  key_lines keys;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (blank(line)) continue;
    store::rclist_item r;
    problem p = parse_line(line, r);
    if (p.empty() && !options.allow_shared_keys) p = keys.add(r, number);
    if (!p.empty()) {
      err << command << ": line " << number << ": " << p << '\n';
      return false;
    }
    records.append(std::move(r));
  }
  if (in.bad()) {
    err << command << ": cannot read the input: " << platform::last_error_text() << '\n';
    return false;
  }
  return true;
}

int import_store(const std::string& file, const import_options& options, std::istream& in,
                 std::ostream& err) {
  store::rclist records;
  if (!parse_records(in, options, records, err)) {
    err << "velmora-store import: " << file << " left unchanged\n";
    return exit_failed;
  }
  const store::store_write_guard guard(file);
  if (!guard.why_not().empty())
    err << "velmora-store import: " << file
        << " is written without the named mutex: " << guard.why_not() << '\n';
  write_options write;
  write.allow_empty = options.allow_empty;
  return write_store_file("velmora-store import", file, records, write, err);
}

}  // namespace velmora::tools
