#pragma once

#include <condition_variable>
#include <mutex>

#include "core/common/error.h"

namespace StandIn
{

// An outcome handed from the thread that reports it to the thread that waits for it.
class Outcome
{
public:
    void Report(const Common::Error& result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        done_ = true;
        ready_.notify_all();
    }

    Common::Error Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_; });
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    Common::Error result_;
};

} // namespace StandIn
