// The main of every benchmark program: runs the benchmarks with the usual
// console output, then prints each stated floor beside its figure and exits
// non-zero when one is missed (see bench_floor.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct floor_line {
  std::string benchmark;
  std::string figure;
  double value;
  double floor;
  bool at_most;  // true: value must be <= floor; false: >=
  std::string note;
};

class floor_reporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output is read in logs as often as on a terminal.
  floor_reporter() : ConsoleReporter(OO_Tabular) {}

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
      const bool ok = f.at_most ? f.value <= f.floor : f.value >= f.floor;
      missed += ok ? 0 : 1;
      std::printf("%-48s %-22s %14.3f %s %-10.3f %s%s\n", f.benchmark.c_str(), f.figure.c_str(),
                  f.value, f.at_most ? "<=" : ">=", f.floor, ok ? "ok" : "MISSED",
                  f.note.c_str());
    }
    if (missed > 0) std::printf("%d floor(s) missed\n", missed);
    return missed;
  }

 private:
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
      lines_.push_back({name, figure, value, counter.value, suffix == "_max", note});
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
