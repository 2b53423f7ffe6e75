#pragma once

#include <memory>

#include "core/common/error.h"
#include "core/common/non_copyable.h"
#include "ext/include/http/utility/body.h"

namespace Http
{
namespace Streams
{

// Hears the outcome of an asynchronous write: the no-error value on success.
class AsyncWriteHandler
{
public:
    virtual ~AsyncWriteHandler() = default;
    virtual void OnWrite(const Common::Error& result) = 0;
};

// The host server's output of a response body.
// Not documented, chosen here: WriteAsync takes the block list by const reference and the handler as a
// shared pointer that the stream keeps until it has called OnWrite once; Cancel answers whether the
// request to cancel was taken (the no-error value) and still ends the write with one OnWrite call.
class AsyncWriteStream : private Common::NonCopyable
{
public:
    virtual ~AsyncWriteStream() = default;
    virtual void WriteAsync(const BlockList& blocks, std::shared_ptr<AsyncWriteHandler> handler) = 0;
    virtual Common::Error Cancel(const Common::Error& reason) = 0;
};

} // namespace Streams
} // namespace Http
