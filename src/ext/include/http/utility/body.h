#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/non_copyable.h"

namespace Http
{
namespace Async
{
class Job;
}
namespace Streams
{
class AsyncWriteStream;
class AsyncWriteHandler;
} // namespace Streams

// A run of body bytes in a shared buffer; copies share the buffer.
struct Block
{
    std::shared_ptr<uint8_t> data;
    uint64_t length = 0;
    uint64_t capacity = 0;
};

using BlockList = std::vector<Block>;

class Body : private Common::NonCopyable
{
public:
    virtual ~Body() = default;
    // Whether the whole body is present; every body of this library answers true.
    virtual bool IsComplete() const = 0;
    // At least min(minimum, Size()) contiguous bytes from the start; null for a body without bytes.
    virtual const uint8_t* Data(std::size_t minimum) = 0;
    virtual std::size_t Size() const = 0;
    // Writes the body to the stream; the handler hears the outcome through its OnWrite.
    virtual std::shared_ptr<Async::Job> WriteAsync(Streams::AsyncWriteStream& stream,
                                                   Streams::AsyncWriteHandler& handler) = 0;
};

// A body made of a chain of blocks, joined into one copy only when contiguous bytes are asked for.
class BlockChainBody : public Body
{
public:
    BlockChainBody() = default;
    explicit BlockChainBody(BlockList blocks) : blocks_(std::move(blocks)) {}

    bool IsComplete() const override { return true; }
    const uint8_t* Data(std::size_t minimum) override;
    std::size_t Size() const override;
    std::shared_ptr<Async::Job> WriteAsync(Streams::AsyncWriteStream& stream,
                                           Streams::AsyncWriteHandler& handler) override;

private:
    BlockList blocks_;
    std::shared_ptr<uint8_t> flattened_;
    std::size_t flattenedSize_ = 0;
};

// A body of exactly one block.
class BlockBody : public BlockChainBody
{
public:
    explicit BlockBody(Block block) : BlockChainBody(BlockList{std::move(block)}) {}
};

// A body holding a copy of a string's bytes, or the string itself when it is handed over.
class StringBody : public BlockBody
{
public:
    explicit StringBody(const std::string& text);
    explicit StringBody(std::string&& text);
};

// Replaces the held body unless it is the one handed in; null becomes a new empty block-chain body.
void ReplaceBody(std::unique_ptr<Body>& held, std::unique_ptr<Body> body);

} // namespace Http
