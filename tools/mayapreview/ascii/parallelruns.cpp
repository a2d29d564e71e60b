#include "mayapreview/ascii/parallelruns.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace MayaPreview
{

ChunkRunner::ChunkRunner(unsigned threads)
    : m_threads(std::max(1u, threads))
{
}

ChunkRunner::~ChunkRunner()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers)
        t.join();
}

void ChunkRunner::startHelpers()
{
    m_started = true;
    // Starting a thread is the one thing here that throws; a machine out
    // of threads reads on the ones it has.
    try {
        m_helpers.reserve(m_threads - 1);
        for (unsigned i = 1; i < m_threads; ++i)
            m_helpers.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
}

void ChunkRunner::helperLoop()
{
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_run != seen; });
        if (m_stopping)
            return;
        seen = m_run;
        ++m_busy;
        while (m_next < m_count) {
            const size_t i = m_next++;
            const std::function<void(size_t)> &task = *m_task;
            lock.unlock();
            task(i);
            lock.lock();
        }
        if (--m_busy == 0)
            m_done.notify_all();
    }
}

void ChunkRunner::run(size_t count, const std::function<void(size_t)> &task)
{
    if (count == 0)
        return;
    if (m_threads < 2 || count == 1) {
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    if (!m_started)
        startHelpers();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    ++m_run;
    // Only as many helpers as there are tasks besides the caller's: waking
    // every thread for a statement of two chunks costs more than it saves.
    const size_t wake = std::min(count - 1, m_helpers.size());
    for (size_t i = 0; i < wake; ++i)
        m_wake.notify_one();
    while (m_next < m_count) {
        const size_t i = m_next++;
        lock.unlock();
        task(i);
        lock.lock();
    }
    // Helpers still inside this run finish their tasks before the next
    // run may change what they read.
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_task = nullptr;
}

} // namespace MayaPreview
