// Timing shared by the benchmarks: one clock, seconds since a start, the
// median of repeated runs.
#ifndef QMAYA_BENCH_TIMING_H
#define QMAYA_BENCH_TIMING_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace BenchTiming
{

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace BenchTiming

#endif
