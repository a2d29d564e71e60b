/*
    Work shared out over threads, for the stages of a preview whose parts
    are independent: bands of a picture, meshes of a scene.

    Results must not depend on which thread did what, so every part writes
    only where its index says and the threads take indices in order from
    one counter. Starting a thread can fail (a process or container at its
    limit); the work then runs on the threads there are, the calling one at
    least, with the same results.
*/
#ifndef MAYAPREVIEW_PARALLEL_H
#define MAYAPREVIEW_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace MayaPreview
{

// The cores this process may run on: its CPU affinity where the system
// tells it (so that taskset and a container's cpuset are honoured), else
// the machine's.
inline int availableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

// A mesh's faces are worked on in runs of this many, the same runs on any
// number of threads, so that what a run gives never depends on how many
// there are; a mesh of one run is worked on by one thread.
const size_t FacesPerRun = 16384;

// Calls work(worker, index) once for every index in [0, count), on up to
// threads threads, the calling one among them; worker, below threads, is
// the same for all calls on one thread, so that work can keep state per
// worker. work must not throw: nothing catches it on the other threads.
template <typename Work>
void parallelFor(size_t count, int threads, const Work &work)
{
    const size_t wanted = std::min(count, size_t(std::max(1, threads)));
    std::atomic<size_t> next{0};
    const auto run = [&work, &next, count](int worker) {
        for (size_t index = next++; index < count; index = next++)
            work(worker, index);
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(wanted > 0 ? wanted - 1 : 0);
        for (size_t worker = 1; worker < wanted; ++worker)
            pool.emplace_back(run, int(worker));
    } catch (const std::system_error &) {
        // Fewer threads than asked for: those started share the work.
    } catch (const std::bad_alloc &) {
    }
    run(0);
    for (std::thread &thread : pool)
        thread.join();
}

} // namespace MayaPreview

#endif
