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

TaskQueue::TaskQueue(unsigned helpers)
    : m_helperCount(helpers)
{
}

TaskQueue::~TaskQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers)
        t.join();
}

void TaskQueue::startHelpers()
{
    m_started = true;
    try {
        m_helpers.reserve(m_helperCount);
        for (unsigned i = 0; i < m_helperCount; ++i)
            m_helpers.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
}

void TaskQueue::helperLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Tickets below m_first are gone: run by their waiters and given
        // back, perhaps all of them, while this helper was elsewhere.
        m_wake.wait(lock, [&] { return m_stopping || std::max(m_next, m_first) < m_first + m_slots.size(); });
        if (m_stopping)
            return;
        m_next = std::max(m_next, m_first);
        Slot &s = slot(m_next++);
        if (s.state != State::Queued)
            continue; // taken by a thread waiting for it
        s.state = State::Running;
        lock.unlock();
        s.task();
        lock.lock();
        s.state = State::Done;
        m_done.notify_all();
    }
}

size_t TaskQueue::post(std::function<void()> task)
{
    if (!m_started && m_helperCount > 0)
        startHelpers();
    size_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.emplace_back();
        m_slots.back().task = std::move(task);
        ticket = m_first + m_slots.size() - 1;
    }
    m_wake.notify_one();
    return ticket;
}

void TaskQueue::wait(size_t ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Slots stay where they are while the lock is let go: only collected
    // ones at the front are given back, and this one is not collected yet.
    Slot &s = slot(ticket);
    if (s.state == State::Queued) {
        s.state = State::Running;
        lock.unlock();
        s.task();
        lock.lock();
        s.state = State::Done;
    }
    m_done.wait(lock, [&] { return s.state == State::Done; });
    s.collected = true;
    s.task = nullptr;
    while (!m_slots.empty() && m_slots.front().collected) {
        m_slots.pop_front();
        ++m_first;
    }
}

} // namespace MayaPreview
