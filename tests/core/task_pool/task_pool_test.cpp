#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/common/task_pool.h"
#include "support/gate.h"

namespace
{

using Common::TaskPool;

TEST(TaskPool, RunsEveryJobOnAtMostItsWorkers)
{
    TaskPool pool(2);
    TestSupport::Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    std::vector<std::shared_ptr<TaskPool::Job>> jobs;
    for (int i = 0; i < 6; ++i)
    {
        jobs.push_back(std::make_shared<TaskPool::Job>([&] {
            gate.Wait();
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++done;
        }));
        pool.Post(jobs.back());
    }
    EXPECT_EQ(pool.Workers(), 2u);
    gate.Open();
    // The last job, queued behind blocked workers, is run by its waiter if no worker took it yet.
    jobs.back()->RunIfUnclaimed();
    while (done < 6)
        std::this_thread::yield();
    EXPECT_EQ(pool.Workers(), 2u);
    // The two workers and, for the claimed job, this thread.
    EXPECT_LE(threads.size() - threads.count(std::this_thread::get_id()), 2u);
}

TEST(TaskPool, AQueuedJobClaimedByItsWaiterRunsOnceOnTheWaitersThread)
{
    TaskPool pool(1);
    TestSupport::Gate gate;
    const auto blocker = std::make_shared<TaskPool::Job>([&gate] { gate.Wait(); });
    pool.Post(blocker);
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    const auto queued = std::make_shared<TaskPool::Job>([&] {
        ++runs;
        ranOn = std::this_thread::get_id();
    });
    pool.Post(queued);
    EXPECT_TRUE(queued->RunIfUnclaimed());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(queued->RunIfUnclaimed());
    gate.Open();
    // The worker comes to the claimed job and leaves it; a later job still runs.
    std::atomic<bool> later{false};
    pool.Post(std::make_shared<TaskPool::Job>([&later] { later = true; }));
    while (!later)
        std::this_thread::yield();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(blocker->RunIfUnclaimed());
}

} // namespace
