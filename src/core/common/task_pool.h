#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/common/non_copyable.h"

namespace Common
{

// At most a fixed number of worker threads, started as jobs need them and kept for later jobs, running
// queued jobs in order. A job not yet started can be claimed by whoever waits for it and run on the
// waiter's thread, so that waiting for a queued job never depends on a free worker.
class TaskPool : private NonCopyable
{
public:
    class Job
    {
    public:
        explicit Job(std::function<void()> work) : work_(std::move(work)) {}
        // Runs the work unless a worker or another caller has claimed it; true when this call ran it.
        bool RunIfUnclaimed();

    private:
        std::mutex mutex_;
        bool claimed_ = false;
        std::function<void()> work_;
    };

    explicit TaskPool(std::size_t maxWorkers);
    // Workers are detached: a pool is meant to live as long as the process.
    ~TaskPool() = default;

    // Queues the job, whose work must not throw; its holders may run it themselves while no worker has
    // taken it.
    void Post(std::shared_ptr<Job> job);

    std::size_t Workers() const;

    // The process's pool for asynchronous request work (never destroyed).
    static TaskPool& Shared();

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::shared_ptr<Job>> queue;
        std::size_t workers = 0;
        std::size_t idle = 0;
    };

    static void Work(const std::shared_ptr<State>& state);

    const std::size_t maxWorkers_;
    std::shared_ptr<State> state_;
};

} // namespace Common
