/*
 * Gathers the timings of one benchmark repetition and reports them as counters, reducing each
 * row's samples and the baseline they share to medians before dividing.
 */
#include "measured.hpp"

#include <algorithm>

namespace bench {

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    // nth_element leaves nothing larger before upper, so the largest value there is the other
    // middle one: of {4, 1, 3, 2}, upper is 3 and the front holds 1 and 2, giving 2.5.
    const auto upper = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (values.size() % 2 == 1)
        return *upper;
    // Of an even count, the mean of the two middle values.
    return (*upper + *std::max_element(values.begin(), upper)) / 2;
}

void Measured::addCost(const std::string& row, double seconds) {
    const auto found = std::find_if(costs.begin(), costs.end(),
                                    [&row](const auto& entry) { return entry.first == row; });
    if (found == costs.end())
        costs.emplace_back(row, std::vector<double>{seconds});
    else
        found->second.push_back(seconds);
}

void Measured::report(benchmark::State& state, int tracks, double goal) const {
    const double base = median(baseline);
    state.counters["tracks"] = tracks;
    for (const auto& [row, samples] : costs) {
        const double cost = median(samples);
        state.counters["cost:" + row] = cost;
        state.counters["base:" + row] = base;
        state.counters["ratio:" + row] = base > 0 ? cost / base : 0;
        state.counters["goal:" + row] = goal;
    }
}

} // namespace bench
