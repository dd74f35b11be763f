#pragma once
// What the benchmarks make of their samples.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

inline double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The sample at fraction p (0 … 1) of the sorted samples; -1 when there are none.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

} // namespace bench
