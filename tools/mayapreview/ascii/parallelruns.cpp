#include "mayapreview/ascii/parallelruns.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace MayaPreview
{

unsigned affinityThreadCount()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

void runChunks(size_t count, unsigned threads, const std::function<void(size_t)> &task)
{
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        for (size_t i = next++; i < count; i = next++)
            task(i);
    };
    std::vector<std::thread> helpers;
    const size_t wanted = std::min<size_t>(count, threads > 0 ? threads : 1) - (count > 0 ? 1 : 0);
    // Starting a thread is the one thing here that throws; a machine out
    // of threads reads on the ones it has.
    try {
        helpers.reserve(wanted);
        for (size_t i = 0; i < wanted; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    work();
    for (std::thread &t : helpers)
        t.join();
}

} // namespace MayaPreview
