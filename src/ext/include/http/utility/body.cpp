#include "ext/include/http/utility/body.h"

#include <algorithm>
#include <cstring>

#include "http/async/job.h"
#include "http/streams/async_write_stream.h"

namespace Http
{
namespace
{

// Forwards the stream's answer to the caller's handler; kept alive by the stream until it answers.
class WriteJob : public Async::Job,
                 public std::enable_shared_from_this<WriteJob>,
                 public Streams::AsyncWriteHandler
{
public:
    WriteJob(const BlockList& blocks, Streams::AsyncWriteStream& stream, Streams::AsyncWriteHandler& handler)
        : blocks_(blocks), stream_(stream), handler_(handler)
    {
    }

    void Start()
    {
        if (blocks_.empty())
            handler_.OnWrite(Common::Error());
        else
            stream_.WriteAsync(blocks_, shared_from_this());
    }

    void Cancel() override
    {
        static constexpr Common::LineTag tag =
            Common::MakeLineTag("ext/include/http/utility/body.h", "Cancel", 69);
        stream_.Cancel(Common::Error::Create(1, tag));
    }

    void OnWrite(const Common::Error& result) override { handler_.OnWrite(result); }

private:
    BlockList blocks_;
    Streams::AsyncWriteStream& stream_;
    Streams::AsyncWriteHandler& handler_;
};

std::shared_ptr<uint8_t> NewBytes(std::size_t size)
{
    return std::shared_ptr<uint8_t>(new uint8_t[size], std::default_delete<uint8_t[]>());
}

} // namespace

const uint8_t* BlockChainBody::Data(std::size_t minimum)
{
    if (blocks_.empty())
        return nullptr;
    const std::size_t size = Size();
    if (blocks_.front().length >= std::min(minimum, size))
        return blocks_.front().data.get();
    if (!flattened_)
    {
        std::shared_ptr<uint8_t> joined = NewBytes(size);
        uint8_t* out = joined.get();
        for (const Block& block : blocks_)
        {
            if (block.length)
                std::memcpy(out, block.data.get(), block.length);
            out += block.length;
        }
        flattened_ = std::move(joined);
        flattenedSize_ = size;
    }
    return flattened_.get();
}

std::size_t BlockChainBody::Size() const
{
    std::size_t size = 0;
    for (const Block& block : blocks_)
        size += block.length;
    return size;
}

std::shared_ptr<Async::Job> BlockChainBody::WriteAsync(Streams::AsyncWriteStream& stream,
                                                       Streams::AsyncWriteHandler& handler)
{
    auto job = std::make_shared<WriteJob>(blocks_, stream, handler);
    job->Start();
    return job;
}

namespace
{

Block CopyToBlock(const std::string& text)
{
    Block block;
    block.data = NewBytes(text.size());
    text.copy(reinterpret_cast<char*>(block.data.get()), text.size());
    block.length = text.size();
    block.capacity = text.size();
    return block;
}

// The block shares the string's own storage: no copy of its bytes.
Block MoveToBlock(std::string&& text)
{
    const auto held = std::make_shared<std::string>(std::move(text));
    Block block;
    block.data = std::shared_ptr<uint8_t>(held, reinterpret_cast<uint8_t*>(held->data()));
    block.length = held->size();
    block.capacity = held->size();
    return block;
}

} // namespace

void ReplaceBody(std::unique_ptr<Body>& held, std::unique_ptr<Body> body)
{
    if (!body)
        body.reset(new BlockChainBody);
    if (body.get() == held.get())
        body.release(); // the very object held: it stays, owned once
    else
        held = std::move(body);
}

StringBody::StringBody(const std::string& text) : BlockBody(CopyToBlock(text)) {}

StringBody::StringBody(std::string&& text) : BlockBody(MoveToBlock(std::move(text))) {}

} // namespace Http
