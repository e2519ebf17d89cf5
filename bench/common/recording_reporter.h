// A console reporter that also keeps each benchmark's figures, so that a
// benchmark program can print its ratios against a peer after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qv::bench {

struct RunFigures {
    double cpu = 0.0;   // adjusted processor time, in the benchmark's unit
    double real = 0.0;  // adjusted wall-clock time
    std::map<std::string, double> counters;
};

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the benchmark's function name (its registered name); of
    // several repetitions the fastest is kept. Aggregates, failed runs and
    // runs of no iteration are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            RunFigures& kept = figures_[run.run_name.function_name];
            const double cpu = run.GetAdjustedCPUTime();
            const double real = run.GetAdjustedRealTime();
            if (kept.cpu == 0.0 || cpu < kept.cpu) kept.cpu = cpu;
            if (kept.real == 0.0 || real < kept.real) kept.real = real;
            for (const auto& [name, counter] : run.counters) kept.counters[name] = counter.value;
        }
    }

    // The figures of `name`, or null when it did not run.
    const RunFigures* Find(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? nullptr : &found->second;
    }

    const std::map<std::string, RunFigures>& figures() const { return figures_; }

private:
    std::map<std::string, RunFigures> figures_;
};

}  // namespace qv::bench
