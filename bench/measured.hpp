// The samples of one repetition of a benchmark and their report, with no host behind them: the
// benchmarks in the stand-in host and the one in the host's real program report alike.
//
// A repetition reports, per row of the table, the median cost ("cost:<row>"), the median baseline
// ("base:<row>") and their ratio ("ratio:<row>"), in seconds, with the ratio the row aims at
// ("goal:<row>"); "tracks" is the queue size. bench/table.py turns the runs of all binaries into
// one table.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

double median(std::vector<double> values);

class Measured {
public:
    void addCost(const std::string& row, double seconds);
    void addBaseline(double seconds) { baseline.push_back(seconds); }
    // For a row whose baseline was measured by another benchmark of the same run.
    void setBaseline(double seconds) { baseline = {seconds}; }
    // The goal is the ratio aimed at, at the largest size.
    void report(benchmark::State& state, int tracks, double goal = 1.5) const;

private:
    std::vector<std::pair<std::string, std::vector<double>>> costs;
    std::vector<double> baseline;
};

} // namespace bench
