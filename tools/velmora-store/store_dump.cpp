#include "tools/velmora-store/store_dump.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"

namespace velmora::tools {

namespace {

using store::rclist_item;

// Everything the report shows, gathered before any of it is printed.
struct inspection {
  store::load_result load;
  std::uint64_t file_bytes = 0;
  store::read_end read = store::read_end::complete;  // of the header and body
  std::optional<store::store_header> header;
  std::optional<std::uint16_t> computed_check;     // complement of the body's FCS
  bool check_ok = false;
  std::optional<std::uint32_t> record_count;       // as stored
  std::optional<store::decode_end> decode;
  std::vector<rclist_item> records;                // what the reader would load
  std::string body_problem;     // why the body has no record count, or "" when it has one
  std::string decode_problem;   // where and why decoding stopped early, or ""
  std::string damage;           // what is wrong with the file, or "" when nothing is
};

// How far the header and body could be read, as the JSON report names it.
const char* read_text(store::read_end e) {
  switch (e) {
    case store::read_end::short_header: return "short_header";
    case store::read_end::short_body: return "short_body";
    case store::read_end::read_failed: return "read_failed";
    case store::read_end::too_large: return "too_large";
    case store::read_end::body_too_long: return "body_too_long";
    case store::read_end::complete:
    case store::read_end::check_failed:
    case store::read_end::path_too_long:
    case store::read_end::truncated:
      break;
  }
  return "complete";
}

const char* decode_text(store::decode_end e) {
  switch (e) {
    case store::decode_end::complete: return "complete";
    case store::decode_end::path_too_long: return "path_too_long";
    case store::decode_end::truncated: return "truncated";
  }
  return "unknown";
}

std::string hex16(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Where decoding stopped: the record after the last one decoded, at the
// body offset that the decoded records end at.
std::string decode_stop(const store::read_report& report, const inspection& in) {
  const std::uint64_t left = in.header->body_length - report.decoded_to;
  const std::string which = "record " + std::to_string(in.records.size() + 1) + " of " +
                            std::to_string(in.record_count.value_or(0)) + ": ";
  if (!report.stopped_path_length)
    return which + "it needs " + std::to_string(store::record_fixed_size) +
           " bytes before its path, but only " + count_of(left, "byte is", "bytes are") +
           " left in the body";
  const std::uint32_t path_length = *report.stopped_path_length;
  if (path_length >= store::path_length_limit)
    return which + "its path length is " + std::to_string(path_length) + ", " +
           std::to_string(store::path_length_limit) + " or more";
  return which + "its path of " + count_of(path_length, "byte", "bytes") +
         " runs past the end of the body by " +
         count_of(path_length - (left - store::record_fixed_size), "byte", "bytes");
}

inspection inspect(const std::string& file) {
  inspection in;
  store::vector_sink sink(in.records);
  in.load = store::load_store(file, sink, store::load_access::read_only);
  const store::read_report& report = in.load.report;
  in.file_bytes = report.file_bytes;
  in.read = report.end;
  if (!report.header) {
    // An empty file is what the module makes before its first save; a file
    // of 1 to 7 bytes was cut short.
    if (in.file_bytes != 0)
      in.damage = "the file has " + count_of(in.file_bytes, "byte", "bytes") + ", fewer than the " +
                  std::to_string(store::header_size) + " of a header: it loads as empty";
    return in;
  }
  const store::store_header header = *report.header;
  in.header = header;
  if (report.end == store::read_end::short_body || report.end == store::read_end::too_large) {
    const std::uint64_t present = in.file_bytes - store::header_size;
    in.body_problem = "not read: the body is incomplete";
    in.damage = report.end == store::read_end::too_large
                    ? "the body of " + count_of(header.body_length, "byte", "bytes") +
                          " holds more records than fit in memory: it loads as empty"
                : present >= header.body_length
                    ? "the body of " + count_of(header.body_length, "byte", "bytes") +
                          " cannot be read: it loads as empty"
                    : "the header gives a body of " +
                          count_of(header.body_length, "byte", "bytes") +
                          ", but the file holds " + std::to_string(present) +
                          " after the header: it loads as empty";
    return in;
  }
  if (report.end == store::read_end::body_too_long) {
    in.record_count = report.record_count;
    in.body_problem = "not read: the body is longer than its records can fill";
    in.damage = "the header gives a body of " + count_of(header.body_length, "byte", "bytes") +
                ", more than its " + count_of(report.record_count.value_or(0), "record", "records") +
                " can fill: it loads as empty";
    return in;
  }
  in.computed_check = report.computed_check;
  in.check_ok = report.check_ok;
  if (report.record_count) {
    in.record_count = report.record_count;
  } else {
    in.body_problem = "none: the body has " + count_of(header.body_length, "byte", "bytes") +
                      ", fewer than the " + std::to_string(store::record_count_size) +
                      " of a record count";
  }
  if (!in.check_ok) {
    in.damage = "the body does not match its check (stored " + hex16(header.check) +
                ", computed " + hex16(in.computed_check.value_or(0)) + "): it loads as empty";
    return in;
  }
  in.decode = report.decoding;
  if (!in.decode || *in.decode == store::decode_end::complete) return in;
  if (!in.record_count) {
    in.decode_problem = in.body_problem;
    in.damage = in.body_problem + ": it loads as empty";
    return in;
  }
  in.decode_problem = decode_stop(report, in);
  in.damage = "decoding stops at " + in.decode_problem + ": " +
              count_of(in.records.size(), "record loads", "records load") +
              ", the rest are lost";
  return in;
}

// What a verifying reload would decide for the record.
struct disk_state {
  std::uint64_t size;  // platform::no_file_size when nothing is there
  bool kept;
};

disk_state on_disk(const rclist_item& r) {
  const std::uint64_t size = platform::disk_file_size(r.path);
  return {size, size != platform::no_file_size && size == r.file_size};
}

std::string_view as_text(const std::string& bytes) { return bytes; }

nlohmann::json null_or(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// A record's keys, as every tool that reads or writes records as JSON takes them.
nlohmann::json record_json(const rclist_item& r) {
  nlohmann::json rec;
  rec["file_size"] = r.file_size;
  rec["primary_id"] = to_hex(r.primary_id);
  rec["secondary_id"] = to_hex(r.secondary_id);
  rec["status"] = r.status;
  rec["path_hex"] = to_hex(as_text(r.path));
  rec["path"] = readable_path(r.path);
  return rec;
}

void print_json(const inspection& in, const dump_options& options, std::ostream& out) {
  using nlohmann::json;
  json j;
  j["check_ok"] = in.check_ok;
  j["damaged"] = !in.damage.empty();
  j["problem"] = null_or(in.damage);
  j["file_bytes"] = in.file_bytes;
  j["read"] = read_text(in.read);
  j["version"] = in.header ? json(in.header->version) : json(nullptr);
  j["body_length"] = in.header ? json(in.header->body_length) : json(nullptr);
  j["stored_check"] = in.header ? json(hex16(in.header->check)) : json(nullptr);
  j["computed_check"] = in.computed_check ? json(hex16(*in.computed_check)) : json(nullptr);
  j["record_count"] = in.record_count ? json(*in.record_count) : json(nullptr);
  j["decoding"] = in.decode ? json(decode_text(*in.decode)) : json(nullptr);
  json records = json::array();
  for (const rclist_item& r : in.records) {
    json rec = record_json(r);
    if (options.verify) {
      const disk_state d = on_disk(r);
      rec["on_disk"] = d.kept ? "kept" : d.size == platform::no_file_size ? "missing" : "size_differs";
      rec["disk_size"] = d.size == platform::no_file_size ? json(nullptr) : json(d.size);
    }
    records.push_back(std::move(rec));
  }
  j["records"] = std::move(records);
  out << j.dump(2) << '\n';
}

void print_text(const std::string& file, const inspection& in, const dump_options& options,
                std::ostream& out) {
  out << "file:           " << file << " (" << count_of(in.file_bytes, "byte", "bytes") << ")\n";
  if (!in.header) {
    out << "header:         "
        << (in.damage.empty() ? "none: the file is empty, it loads as empty"
                              : "DAMAGED: " + in.damage)
        << '\n';
    return;
  }
  out << "stored check:   " << hex16(in.header->check) << '\n';
  if (in.computed_check) {
    out << "computed check: " << hex16(*in.computed_check) << '\n';
    out << "check:          " << (in.check_ok ? "passes" : "FAILS: " + in.damage) << '\n';
  } else {
    out << "computed check: none: the body is incomplete\n";
    out << "body:           DAMAGED: " << in.damage << '\n';
  }
  out << "version:        " << in.header->version << '\n';
  out << "body length:    " << in.header->body_length << '\n';
  out << "record count:   ";
  if (in.record_count) {
    out << *in.record_count << '\n';
  } else {
    out << in.body_problem << '\n';
  }
  if (!in.decode) return;
  out << "records loaded: " << in.records.size();
  if (*in.decode != store::decode_end::complete)
    out << " (DAMAGED: decoding stops at " << in.decode_problem << ")";
  out << '\n';
  std::size_t n = 0;
  for (const rclist_item& r : in.records) {
    out << '#' << ++n << " size " << r.file_size << ", status " << unsigned{r.status}
        << "\n   primary_id   " << to_hex(r.primary_id) << "\n   secondary_id "
        << to_hex(r.secondary_id) << "\n   path         \"" << readable_path(r.path)
        << "\" (" << r.path.size() << " bytes)\n";
    if (options.verify) {
      const disk_state d = on_disk(r);
      out << "   on disk      ";
      if (d.size == platform::no_file_size) {
        out << "missing: a reload drops it\n";
      } else if (!d.kept) {
        out << d.size << " bytes, not " << r.file_size << ": a reload drops it\n";
      } else {
        out << "present with the recorded size: kept\n";
      }
    }
  }
}

}  // namespace

std::string record_json_line(const store::rclist_item& record) {
  return record_json(record).dump() + '\n';
}

int dump_store(const std::string& file, const dump_options& options, std::ostream& out,
               std::ostream& err) {
  const inspection in = inspect(file);
  switch (in.load.outcome) {
    case store::load_outcome::absent:
    case store::load_outcome::unreadable:
      err << "velmora-store dump: cannot read " << file << ": "
          << (in.load.error.text.empty() ? "a read failed" : in.load.error.text) << '\n';
      return exit_failed;
    case store::load_outcome::loaded:
    case store::load_outcome::damaged:
      break;
  }
  if (options.json) {
    print_json(in, options, out);
  } else {
    print_text(file, in, options, out);
  }
  if (in.damage.empty()) return exit_ok;
  err << "velmora-store dump: " << file << " is damaged: " << in.damage << '\n';
  return exit_damaged;
}

}  // namespace velmora::tools
