/*
 * Declares a lock that its owning thread may take repeatedly, and a guard that holds it for a
 * scope.
 */
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace Common
{

// A recursive lock whose semaphore is made at the first contention and kept until Destroy.
class RecursiveLock
{
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    ~RecursiveLock();

    void Lock();
    void Unlock();
    void Destroy();

private:
    sem_t* GetSemaphore(bool mayWait);
    void TryReleaseSemaphore();

    // Lock calls not yet undone, those of waiting threads included; above depth_ it means another
    // thread is waiting.
    std::atomic<int64_t> count_{0};
    // The owner's nesting level; not atomic, as only the owning thread changes it.
    int64_t depth_ = 0;
    std::atomic<pthread_t> owner_{0};
    std::atomic<sem_t*> semaphore_{nullptr};
    std::atomic<bool> closing_{false};
};

class RecursiveLockGuard
{
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) : lock_(lock) { lock_.Lock(); }
    ~RecursiveLockGuard() { lock_.Unlock(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    // Held by reference, so the lock must outlive the guard.
    RecursiveLock& lock_;
};

} // namespace Common
