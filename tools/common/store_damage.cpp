#include "tools/common/store_damage.h"

#include "store/store_format.h"
#include "tools/common/hex_text.h"

namespace velmora::tools {

namespace {

using store::read_report;
using store::read_stage;

std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

store_damage empty_load(const char* token, std::string what) {
  store_damage damage;
  damage.token = token;
  damage.what = std::move(what);
  damage.loads = "it loads as empty";
  return damage;
}

// Where decoding stopped: the record after the last one decoded, at the body
// offset where the decoded records end.
std::string decode_stop(const read_report& report, std::uint32_t body_length) {
  const std::uint64_t left = body_length - report.decoded_to;
  const std::string which = "record " + std::to_string(report.records_decoded + 1) + " of " +
                            std::to_string(report.record_count.value_or(0)) + ": ";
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

store_damage body_not_read(const read_report& report, const store::store_header& header) {
  const std::string body = "the body of " + count_of(header.body_length, "byte", "bytes");
  switch (report.reading) {
    case read_stage::too_large:
      return empty_load("too_large", body + " holds more records than fit in memory");
    case read_stage::short_body:
      return empty_load("short_body", "the header gives a body of " +
                                          count_of(header.body_length, "byte", "bytes") +
                                          ", but the file holds " +
                                          std::to_string(report.file_bytes - store::header_size) +
                                          " after the header");
    case read_stage::body_ended:
      return empty_load("short_body", body + " ended after " +
                                          count_of(report.body_bytes_read, "byte", "bytes") +
                                          " while it was read: the file shrank meanwhile");
    case read_stage::body_too_long:
      return empty_load("body_too_long",
                        body + " is longer than its count of " +
                            count_of(report.record_count.value_or(0), "record", "records") +
                            " can fill: the rest of it is not read");
    case read_stage::complete:
    case read_stage::short_header:
    case read_stage::read_failed:
      break;
  }
  return {};
}

}  // namespace

std::string store_damage::text() const {
  if (what.empty()) return loads;
  return loads.empty() ? what : what + ": " + loads;
}

store_damage describe_damage(const read_report& report) {
  if (report.reading == read_stage::read_failed) return {};
  if (!report.header) {
    // An empty file is what the module makes before its first save.
    if (report.head_length == 0) return {};
    return empty_load("short_header", "the file has " + count_of(report.head_length, "byte", "bytes") +
                                          ", fewer than the " + std::to_string(store::header_size) +
                                          " of a header");
  }
  const store::store_header& header = *report.header;
  if (report.reading != read_stage::complete) return body_not_read(report, header);
  const bool stopped = report.decoding && report.record_count &&
                       *report.decoding != store::decode_end::complete;
  const std::string decoding =
      stopped ? "decoding stops at " + decode_stop(report, header.body_length) : std::string();
  if (!report.check_ok) {
    store_damage damage =
        empty_load("check_failed", "the body does not match its check (stored " +
                                       hex16(header.check) + ", computed " +
                                       hex16(report.computed_check.value_or(0)) + ")");
    damage.decoding = decoding;
    return damage;
  }
  if (!report.decoding || *report.decoding == store::decode_end::complete) return {};
  if (!report.record_count)
    return empty_load("no_record_count", no_record_count_text(header.body_length));
  store_damage damage;
  damage.token =
      *report.decoding == store::decode_end::path_too_long ? "path_too_long" : "record_cut";
  damage.what = decoding;
  damage.decoding = decoding;
  damage.loads =
      count_of(report.records_decoded, "record loads", "records load") + ", the rest are lost";
  return damage;
}

std::string no_record_count_text(std::uint32_t body_length) {
  return "the body has " + count_of(body_length, "byte", "bytes") + ", fewer than the " +
         std::to_string(store::record_count_size) + " of a record count";
}

std::string why_unreadable(const store::load_result& loaded) {
  return loaded.error.text.empty() ? "a read failed" : loaded.error.text;
}

const char* reading_token(read_stage stage) {
  switch (stage) {
    case read_stage::complete: return "complete";
    case read_stage::short_header: return "short_header";
    case read_stage::short_body:
    case read_stage::body_ended:
      return "short_body";
    case read_stage::read_failed: return "read_failed";
    case read_stage::too_large: return "too_large";
    case read_stage::body_too_long: return "body_too_long";
  }
  return "complete";
}

}  // namespace velmora::tools
