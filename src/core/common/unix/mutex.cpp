/*
 * Wraps a pthread mutex: a failed lock is returned to the caller, a failed unlock raises an
 * assertion.
 */
#include "core/common/unix/mutex.h"

#include "core/common/safe_assert.h"

namespace Common
{

Mutex::~Mutex()
{
    pthread_mutex_destroy(&mutex_);
}

int Mutex::Lock()
{
    return pthread_mutex_lock(&mutex_);
}

void Mutex::Unlock()
{
    const int ret = pthread_mutex_unlock(&mutex_);
    SAFE_ASSERT(ret == 0 && "Probably unlock from non-owner thread!");
}

} // namespace Common
