#pragma once

#include "core/common/non_copyable.h"

namespace Http
{
namespace Async
{

// Work of the host's server that runs on after the call that started it.
class Job : private Common::NonCopyable
{
public:
    virtual ~Job() = default;
    virtual void Cancel() = 0;
};

} // namespace Async
} // namespace Http
