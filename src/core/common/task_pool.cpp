#include "core/common/task_pool.h"

#include <thread>

namespace Common
{

bool TaskPool::Job::RunIfUnclaimed()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (claimed_)
            return false;
        claimed_ = true;
        work.swap(work_);
    }
    // What the work holds is released here, on the thread that ran it.
    work();
    return true;
}

TaskPool::TaskPool(std::size_t maxWorkers) : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1), state_(std::make_shared<State>())
{
}

void TaskPool::Post(std::shared_ptr<Job> job)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->queue.push_back(std::move(job));
        if (state_->idle < state_->queue.size() && state_->workers < maxWorkers_)
        {
            ++state_->workers;
            start = true;
        }
    }
    if (start)
    {
        try
        {
            std::thread(Work, state_).detach();
        }
        catch (...)
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            --state_->workers;
            if (state_->workers == 0)
                throw; // no worker would ever run the job
        }
    }
    state_->wake.notify_one();
}

std::size_t TaskPool::Workers() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->workers;
}

void TaskPool::Work(const std::shared_ptr<State>& state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;)
    {
        ++state->idle;
        state->wake.wait(lock, [&state] { return !state->queue.empty(); });
        --state->idle;
        std::shared_ptr<Job> job = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        job->RunIfUnclaimed();
        job.reset();
        lock.lock();
    }
}

TaskPool& TaskPool::Shared()
{
    // Enough for the tasks a few clients keep running at once; more wait their turn in the queue.
    static TaskPool* const pool = new TaskPool(16);
    return *pool;
}

} // namespace Common
