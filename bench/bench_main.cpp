// The main of every benchmark program: runs the benchmarks with the usual
// console output, then prints each stated floor beside its figure and exits
// non-zero when one is missed (see bench_floor.h). A benchmark that runs
// several times (repetitions) is judged by the median of its runs, so one
// run disturbed by a neighbour on a shared machine decides nothing alone.
//
// Debian builds its Google Benchmark library optimised but without NDEBUG
// (CMake's build type "None"), so the library warns that it "was built as
// DEBUG". All that NDEBUG takes out of it are its own state checks, a few
// branches where a timed batch starts or ends or timing pauses; the timed
// loops are inlined from its header into these programs, which are built
// for release. The warning is replaced by a line that says so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct floor_line {
  std::string benchmark;
  std::string figure;
  std::vector<double> values;  // one per run
  double floor;
  bool at_most;  // true: value must be <= floor; false: >=
  std::string note;
};

class floor_reporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output is read in logs as often as on a terminal.
  floor_reporter() : ConsoleReporter(OO_Tabular) {}

  bool ReportContext(const Context& context) override {
    std::ostream& err = GetErrorStream();
    std::ostringstream text;
    SetErrorStream(&text);
    const bool ok = ConsoleReporter::ReportContext(context);
    SetErrorStream(&err);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Library was built as DEBUG") != std::string::npos)
        line =
            "note: the benchmark library is an optimised build without NDEBUG, which keeps "
            "only its own state checks, outside the timed loops (see bench_main.cpp)";
      err << line << '\n';
    }
    return ok;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      collect(run);
    }
  }

  int summarise() const {
    int missed = 0;
    std::printf("\n%-48s %-22s %14s    %s\n", "benchmark", "figure", "value", "floor");
    for (const floor_line& f : lines_) {
      const double value = median(f.values);
      const bool ok = f.at_most ? value <= f.floor : value >= f.floor;
      missed += ok ? 0 : 1;
      std::string note = f.note;
      if (f.values.size() > 1) {
        note += "  (median of " + std::to_string(f.values.size()) + " runs, " +
                format(*std::min_element(f.values.begin(), f.values.end())) + " to " +
                format(*std::max_element(f.values.begin(), f.values.end())) + ")";
      }
      std::printf("%-48s %-22s %14.3f %s %-10.3f %s%s\n", f.benchmark.c_str(), f.figure.c_str(),
                  value, f.at_most ? "<=" : ">=", f.floor, ok ? "ok" : "MISSED", note.c_str());
    }
    if (missed > 0) std::printf("%d floor(s) missed\n", missed);
    return missed;
  }

 private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  static std::string format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
  }

  // Adds one run's figure to the line of its benchmark and figure.
  void add(const std::string& name, const std::string& figure, double value, double floor,
           bool at_most, const std::string& note) {
    for (floor_line& line : lines_) {
      if (line.benchmark == name && line.figure == figure) {
        line.values.push_back(value);
        return;
      }
    }
    lines_.push_back({name, figure, {value}, floor, at_most, note});
  }

  void collect(const Run& run) {
    const auto& c = run.counters;
    const std::string name = run.benchmark_name();
    const double seconds_per_iteration =
        run.real_accumulated_time / static_cast<double>(run.iterations);
    for (const auto& [key, counter] : c) {
      const std::string suffix = key.size() > 4 ? key.substr(key.size() - 4) : "";
      if (suffix != "_max" && suffix != "_min") continue;
      const std::string figure = key.substr(0, key.size() - 4);
      double value = 0;
      std::string note;
      if (figure == "ns_per_item") {
        const auto items = c.find("items");
        if (items == c.end() || items->second.value <= 0) continue;
        value = seconds_per_iteration * 1e9 / items->second.value;
      } else if (figure == "GBps") {
        const auto rate = c.find("bytes_per_second");
        if (rate == c.end()) continue;
        value = rate->second.value / 1e9;
        const auto memcpy_rate = c.find("memcpy_GBps");
        if (memcpy_rate != c.end() && memcpy_rate->second.value > 0) {
          char text[96];
          std::snprintf(text, sizeof text, "  (memcpy %.2f GB/s, ratio %.3f)",
                        memcpy_rate->second.value, value / memcpy_rate->second.value);
          note = text;
        }
      } else {
        const auto measured = c.find(figure);
        if (measured == c.end()) continue;
        value = measured->second.value;
      }
      add(name, figure, value, counter.value, suffix == "_max", note);
    }
  }

  std::vector<floor_line> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  floor_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.summarise() == 0 ? 0 : 1;
}
