#include "tools/velmora-store/store_dump.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "platform/system_error.h"
#include "store/file_check.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
#include "tools/common/command_line.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"
#include "tools/common/record_json.h"
#include "tools/common/store_damage.h"

namespace velmora::tools {

namespace {

using store::rclist_item;

// Everything the report shows, gathered before any of it is printed.
struct inspection {
  store::load_result load;
  std::vector<rclist_item> records;  // what the reader would load
  store_damage damage;               // what is wrong with the file, if anything
  std::string body_problem;          // why the body has no record count, or ""
};

const char* decode_text(store::decode_end e) {
  switch (e) {
    case store::decode_end::complete: return "complete";
    case store::decode_end::path_too_long: return "path_too_long";
    case store::decode_end::truncated: return "truncated";
  }
  return "unknown";
}

// Why a store with a header gives no record count, or "" when it gives one.
std::string body_problem(const store::read_report& report, const store::store_header& header) {
  if (report.reading == store::read_stage::body_too_long)
    return "not read: the body is longer than its records can fill";
  if (report.reading != store::read_stage::complete) return "not read: the body is incomplete";
  if (report.record_count) return "";
  return "none: " + no_record_count_text(header.body_length);
}

inspection inspect(const std::string& file) {
  inspection in;
  store::vector_sink sink(in.records);
  in.load = store::load_store(file, sink, store::load_access::read_only);
  const store::read_report& report = in.load.report;
  in.damage = describe_damage(report);
  if (report.header) in.body_problem = body_problem(report, *report.header);
  return in;
}

// Per record, what the module makes of its file now (store/file_check.h).
const char* on_disk_token(const store::file_check& check) {
  if (check.unknown) return "unknown";
  if (!check.found) return "missing";
  return check.offered ? "kept" : "size_differs";
}

std::string on_disk_text(const rclist_item& r, const store::file_check& check) {
  if (check.unknown)
    return "cannot be checked now (" + platform::file_size_error_text(check.error) +
           "): a reload keeps it, but it is not offered";
  if (!check.found)
    return check.reload_keeps
               ? "missing: a reload keeps it (its recorded size, all bits set, is what the search "
                 "gives for no file), but it is not offered"
               : "missing: a reload drops it";
  if (!check.offered)
    return std::to_string(check.disk_size) + " bytes, not " + std::to_string(r.file_size) +
           ": a reload drops it";
  return "present with the recorded size: kept, and offered";
}

void print_json(const inspection& in, const dump_options& options, std::ostream& out) {
  using nlohmann::json;
  const store::read_report& report = in.load.report;
  const std::optional<store::store_header>& header = report.header;
  json j;
  j["check_ok"] = report.check_ok;
  j["damaged"] = in.damage.damaged();
  j["damage"] = in.damage.damaged() ? json(in.damage.token) : json(nullptr);
  j["problem"] = in.damage.damaged() ? json(in.damage.text()) : json(nullptr);
  j["file_bytes"] = report.file_bytes;
  j["read"] = reading_token(report.reading);
  j["version"] = header ? json(header->version) : json(nullptr);
  j["body_length"] = header ? json(header->body_length) : json(nullptr);
  j["stored_check"] = header ? json(hex16(header->check)) : json(nullptr);
  j["computed_check"] = report.computed_check ? json(hex16(*report.computed_check)) : json(nullptr);
  j["record_count"] = report.record_count ? json(*report.record_count) : json(nullptr);
  const bool decoded = report.decoding && report.check_ok;
  j["decoding"] = decoded ? json(decode_text(*report.decoding)) : json(nullptr);
  json records = json::array();
  for (const rclist_item& r : in.records) {
    json rec = record_to_json(r);
    if (options.verify) {
      const store::file_check check = store::check_file_on_disk(r.file_size, r.path);
      rec["on_disk"] = on_disk_token(check);
      rec["disk_size"] = check.found ? json(check.disk_size) : json(nullptr);
      rec["reload_keeps"] = check.reload_keeps;
      rec["offered"] = check.offered;
    }
    records.push_back(std::move(rec));
  }
  j["records"] = std::move(records);
  out << j.dump(2) << '\n';
}

// The header's lines, and the record count's.
void print_header_text(const inspection& in, const store::store_header& header, std::ostream& out) {
  const store::read_report& report = in.load.report;
  out << "stored check:   " << hex16(header.check) << '\n';
  if (report.computed_check) {
    out << "computed check: " << hex16(*report.computed_check) << '\n';
    out << "check:          " << (report.check_ok ? "passes" : "FAILS: " + in.damage.text())
        << '\n';
  } else {
    out << "computed check: none: the body is incomplete\n";
    out << "body:           DAMAGED: " << in.damage.text() << '\n';
  }
  out << "version:        " << header.version << '\n';
  out << "body length:    " << header.body_length << '\n';
  out << "record count:   ";
  if (report.record_count) {
    out << *report.record_count << '\n';
  } else {
    out << in.body_problem << '\n';
  }
}

// The records that a load keeps, one paragraph each.
void print_records_text(const inspection& in, const dump_options& options, std::ostream& out) {
  const store::read_report& report = in.load.report;
  out << "records loaded: " << in.records.size();
  if (*report.decoding != store::decode_end::complete)
    out << " (DAMAGED: " << in.damage.what << ")";
  out << '\n';
  std::size_t n = 0;
  for (const rclist_item& r : in.records) {
    out << '#' << ++n << " size " << r.file_size << ", status " << unsigned{r.status}
        << "\n   primary_id   " << to_hex(r.primary_id) << "\n   secondary_id "
        << to_hex(r.secondary_id) << "\n   path         \"" << readable_path(r.path) << "\" ("
        << r.path.size() << " bytes)\n";
    if (options.verify)
      out << "   on disk      " << on_disk_text(r, store::check_file_on_disk(r.file_size, r.path))
          << '\n';
  }
}

void print_text(const std::string& file, const inspection& in, const dump_options& options,
                std::ostream& out) {
  const store::read_report& report = in.load.report;
  out << "file:           " << file << " (" << report.file_bytes
      << (report.file_bytes == 1 ? " byte" : " bytes") << ")\n";
  if (!report.header) {
    out << "header:         "
        << (in.damage.damaged() ? "DAMAGED: " + in.damage.text()
                                : "none: the file is empty, it loads as empty")
        << '\n';
    return;
  }
  print_header_text(in, *report.header, out);
  // Records are listed only where the check holds and decoding began.
  if (report.decoding && report.check_ok) print_records_text(in, options, out);
}

}  // namespace

int dump_store(const std::string& file, const dump_options& options, std::ostream& out,
               std::ostream& err) {
  const inspection in = inspect(file);
  switch (in.load.outcome) {
    case store::load_outcome::absent:
    case store::load_outcome::unreadable:
      err << "velmora-store dump: cannot read " << file << ": " << why_unreadable(in.load) << '\n';
      if (options.json)
        print_json_error(out, "cannot read " + file + ": " + why_unreadable(in.load), "failed");
      return exit_failed;
    case store::load_outcome::loaded:
    case store::load_outcome::damaged: break;
  }
  if (options.json) {
    print_json(in, options, out);
  } else {
    print_text(file, in, options, out);
  }
  if (!in.damage.damaged()) return exit_ok;
  err << "velmora-store dump: " << file << " is damaged: " << in.damage.text() << '\n';
  return exit_damaged;
}

}  // namespace velmora::tools
