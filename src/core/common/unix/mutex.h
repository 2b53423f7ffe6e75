#pragma once

#include <pthread.h>

namespace Common
{

// A recursive mutex, usable from construction: the owning thread may lock it again and must unlock it
// as often.
class Mutex
{
public:
    Mutex() = default;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // The pthread_mutex_lock result.
    int Lock();
    // An unlock that fails (typically from a thread that does not own it) is reported, not raised.
    void Unlock();

private:
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

} // namespace Common
