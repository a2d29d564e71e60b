/*
    Work shared out over threads for the large numeric statements of Maya
    ASCII: a statement's bytes are cut into chunks, each read on a thread
    of its own, and the pieces joined in order, so that the result is the
    one a single thread would give.
*/
#ifndef MAYAPREVIEW_PARALLELRUNS_H
#define MAYAPREVIEW_PARALLELRUNS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace MayaPreview
{

// Threads started on first use and kept for the statements that follow, so
// that a statement of a few hundred kilobytes is worth sharing out.
class ChunkRunner
{
public:
    explicit ChunkRunner(unsigned threads);
    ~ChunkRunner();
    ChunkRunner(const ChunkRunner &) = delete;
    ChunkRunner &operator=(const ChunkRunner &) = delete;

    unsigned threads() const { return m_threads; }

    // Runs task(0) ... task(count - 1) on the threads, the calling one
    // among them, and returns when all are done. Where no thread can be
    // started the calling thread runs them all.
    void run(size_t count, const std::function<void(size_t)> &task);

private:
    void startHelpers();
    void helperLoop();

    unsigned m_threads;
    bool m_started = false;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)> *m_task = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    size_t m_busy = 0;       // helpers inside the current run
    unsigned long m_run = 0; // counts runs, so that a helper joins each once
    bool m_stopping = false;
};

// Tasks handed over one by one while the caller goes on with its own work,
// each waited for by its ticket. A task not yet begun when it is waited
// for runs on the waiting thread, so that all tasks end even where no
// helper thread could be started.
class TaskQueue
{
public:
    explicit TaskQueue(unsigned helpers);
    ~TaskQueue();
    TaskQueue(const TaskQueue &) = delete;
    TaskQueue &operator=(const TaskQueue &) = delete;

    size_t post(std::function<void()> task);
    // Returns once the task of ticket has run; each ticket is waited for
    // once.
    void wait(size_t ticket);

private:
    enum class State { Queued, Running, Done };
    struct Slot {
        std::function<void()> task;
        State state = State::Queued;
        bool collected = false;
    };

    void startHelpers();
    void helperLoop();
    Slot &slot(size_t ticket) { return m_slots[ticket - m_first]; }

    unsigned m_helperCount;
    bool m_started = false;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Slot> m_slots; // from ticket m_first on
    size_t m_first = 0;
    size_t m_next = 0; // the first ticket no helper has looked at
    bool m_stopping = false;
};

} // namespace MayaPreview

#endif
