// ratios.h -- the benchmarks that print ratios after the table keep every run's time this way:
// the real time per iteration in nanoseconds, the best of its repetitions (a loaded machine only
// ever makes a run slower), and its counters, by the benchmark's name and arguments
// ("BM_BilinearVelkin/4"), whatever repetitions or iteration counts the run had.
#pragma once
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    std::map<std::string, std::map<std::string, double>> counters;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (!r.iterations || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            double t = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto it = ns.find(name);
            if (it == ns.end() || t < it->second) ns[name] = t;
            for (const auto& [k, v] : r.counters) counters[name][k] = v.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of a run, 0 when it did not run.
    double Ns(const std::string& name) const
    {
        auto it = ns.find(name);
        return it == ns.end() ? 0.0 : it->second;
    }
    // "what  N.Nx  (ours vs other)": the other run's time over ours, when both ran.
    void PrintRatio(const char* ours, const char* other, const char* what, int width = 58) const
    {
        double a = Ns(ours), b = Ns(other);
        if (a > 0 && b > 0) std::printf("%-*s %8.2fx  (%s vs %s)\n", width, what, b / a, ours, other);
    }
};
