/*
 * Implements the lock with an atomic counter and a semaphore that is touched only under
 * contention. The thread that raises count_ from 0 owns the lock; others wait until Unlock posts.
 * Once Destroy has set closing_, each Lock that succeeds also tries to free the semaphore.
 */
#include "core/common/recursive_lock.h"

#include <cerrno>

namespace Common
{
namespace
{

// Marks a semaphore pointer under examination by the lock's holder; it is compared, never
// dereferenced.
sem_t* const kReleasing = reinterpret_cast<sem_t*>(~uintptr_t{0});

} // namespace

RecursiveLock::~RecursiveLock()
{
    sem_t* semaphore = semaphore_.load();
    if (semaphore && semaphore != kReleasing)
    {
        sem_destroy(semaphore);
        delete semaphore;
    }
}

sem_t* RecursiveLock::GetSemaphore(bool mayWait)
{
    for (;;)
    {
        sem_t* current = semaphore_.load(std::memory_order_acquire);
        if (current == kReleasing)
        {
            if (!mayWait)
                return nullptr;
            continue;
        }
        if (current)
            return current;
        auto* created = new sem_t;
        sem_init(created, 0, 0);
        sem_t* expected = nullptr;
        if (semaphore_.compare_exchange_strong(expected, created, std::memory_order_acq_rel))
            return created;
        // Another thread installed its semaphore first; drop this one and load the pointer again.
        sem_destroy(created);
        delete created;
    }
}

void RecursiveLock::TryReleaseSemaphore()
{
    // The marker goes in before the count is checked, so a thread arriving meanwhile spins in
    // GetSemaphore instead of picking up a semaphore about to be deleted. With depth_ 1 and count_
    // 2 someone waits, and the old pointer goes back.
    sem_t* old = semaphore_.exchange(kReleasing, std::memory_order_acq_rel);
    if (depth_ < count_.load(std::memory_order_acquire))
    {
        semaphore_.store(old, std::memory_order_release); // a thread waits on it
        return;
    }
    semaphore_.store(nullptr, std::memory_order_release);
    if (old && old != kReleasing)
    {
        sem_destroy(old);
        delete old;
    }
}

void RecursiveLock::Lock()
{
    const pthread_t self = pthread_self();
    if (count_.fetch_add(1, std::memory_order_acq_rel) != 0)
    {
        if (pthread_equal(owner_.load(std::memory_order_acquire), self))
        {
            ++depth_;
            if (closing_.load())
                TryReleaseSemaphore();
            return;
        }
        sem_t* semaphore = GetSemaphore(true);
        while (sem_wait(semaphore) != 0 && errno == EINTR)
        {
        }
    }
    depth_ = 1;
    owner_.store(self, std::memory_order_seq_cst);
    if (closing_.load())
        TryReleaseSemaphore();
}

void RecursiveLock::Unlock()
{
    if (--depth_ != 0)
    {
        count_.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    // Cleared before the count drops, since afterwards a new owner may already have stored its id
    // here.
    owner_.store(0, std::memory_order_seq_cst);
    // If the waiter has not made the semaphore yet, this call does, and the post is kept for it.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
        sem_post(GetSemaphore(true));
}

void RecursiveLock::Destroy()
{
    Lock();
    closing_.store(true);
    TryReleaseSemaphore();
    Unlock();
}

} // namespace Common
