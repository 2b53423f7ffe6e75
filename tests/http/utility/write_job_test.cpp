/*
 * Checks the job that writes a body to a stream: what the caller's handler is told, when, and how
 * often. A body passes its blocks and a handler to TestStream, which stores that handler and
 * answers through Finish, either within WriteAsync or when the test calls it. RecordingHandler
 * collects the results at the far end, so its size shows whether an answer came through exactly
 * once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext/include/http/utility/body.h"
#include "http/async/job.h"
#include "http/streams/async_write_stream.h"

namespace
{

// A stream that answers at once, later (Finish) or with a failure, and records cancel requests.
class TestStream : public Http::Streams::AsyncWriteStream
{
public:
    // Immediate and Failing answer inside WriteAsync, so the result arrives before the caller has
    // its job back. Deferred leaves the handler pending until the test calls Finish.
    enum class Mode
    {
        Immediate,
        Deferred,
        Failing,
    };

    explicit TestStream(Mode mode) : mode_(mode) {}

    void WriteAsync(const Http::BlockList& blocks,
                    std::shared_ptr<Http::Streams::AsyncWriteHandler> handler) override
    {
        for (const Http::Block& block : blocks)
            written.append(reinterpret_cast<const char*>(block.data.get()), block.length);
        // The bytes are recorded and the handler stored before any answer is given, because Finish
        // takes the handler from pending_.
        pending_ = std::move(handler);
        if (mode_ == Mode::Immediate)
            Finish(Common::Error());
        else if (mode_ == Mode::Failing)
            Finish(Failure());
    }

    Common::Error Cancel(const Common::Error& reason) override
    {
        cancelReasons.push_back(reason);
        return Failure(); // the job ignores the answer
    }

    void Finish(const Common::Error& result)
    {
        // Moving the handler out first makes Pending() false while OnWrite runs, and drops the
        // stream's reference when this function returns. A handler must be pending, so one
        // WriteAsync allows one Finish.
        auto handler = std::move(pending_);
        handler->OnWrite(result);
    }

    bool Pending() const { return pending_ != nullptr; }

    static Common::Error Failure()
    {
        return Common::Error::CreateWithMessage(0x7770001, "broken pipe", COMMON_LINE_TAG());
    }

    std::string written;
    std::vector<Common::Error> cancelReasons;

private:
    Mode mode_;
    std::shared_ptr<Http::Streams::AsyncWriteHandler> pending_;
};

class RecordingHandler : public Http::Streams::AsyncWriteHandler
{
public:
    void OnWrite(const Common::Error& result) override { results.push_back(result); }
    std::vector<Common::Error> results;
};

Http::BlockChainBody TwoBlocks()
{
    Http::BlockList blocks;
    for (const char* text : {"hello ", "world"})
    {
        Http::Block block;
        const std::size_t length = std::strlen(text);
        // The buffer is exactly as long as the text, without a terminator: 6 bytes for "hello "
        // and 5 for "world". Readers must go by length.
        block.data = std::shared_ptr<uint8_t>(new uint8_t[length], std::default_delete<uint8_t[]>());
        std::memcpy(block.data.get(), text, length);
        block.length = block.capacity = length;
        blocks.push_back(block);
    }
    return Http::BlockChainBody(std::move(blocks));
}

TEST(WriteJob, ForwardsTheStreamsAnswer)
{
    struct Case
    {
        TestStream::Mode mode;
        uint32_t code;
    };
    for (const Case& c : {Case{TestStream::Mode::Immediate, 0}, Case{TestStream::Mode::Failing, 0x7770001}})
    {
        TestStream stream(c.mode);
        RecordingHandler handler;
        Http::BlockChainBody body = TwoBlocks();
        const auto job = body.WriteAsync(stream, handler);
        EXPECT_NE(nullptr, job);
        EXPECT_EQ("hello world", stream.written) << "the blocks are written as they are, in order";
        ASSERT_EQ(1u, handler.results.size());
        EXPECT_EQ(c.code, handler.results[0].Code());
    }
}

TEST(WriteJob, EmptyBodyReportsSuccessBeforeReturning)
{
    TestStream stream(TestStream::Mode::Deferred);
    RecordingHandler handler;
    Http::BlockChainBody body;
    const auto job = body.WriteAsync(stream, handler);
    ASSERT_EQ(1u, handler.results.size());
    EXPECT_FALSE(handler.results[0].Failed());
    EXPECT_FALSE(stream.Pending()) << "the stream is not asked";
}

TEST(WriteJob, DeferredStreamKeepsTheJobAliveAndBuffersOutliveTheBody)
{
    TestStream stream(TestStream::Mode::Deferred);
    RecordingHandler handler;
    {
        Http::BlockChainBody body = TwoBlocks();
        // Both the returned job and, after the next brace, the body are gone before the stream
        // answers. What the answer still needs has to be kept alive through the handler pointer
        // that the stream holds.
        body.WriteAsync(stream, handler); // the caller drops the job at once
    }
    EXPECT_TRUE(handler.results.empty());
    ASSERT_TRUE(stream.Pending());
    stream.Finish(Common::Error());
    ASSERT_EQ(1u, handler.results.size());
    EXPECT_FALSE(handler.results[0].Failed());
}

TEST(WriteJob, CancelAsksTheStreamAndTheHandlerHearsOnlyTheStreamsAnswer)
{
    TestStream stream(TestStream::Mode::Deferred);
    RecordingHandler handler;
    Http::BlockChainBody body = TwoBlocks();
    const auto job = body.WriteAsync(stream, handler);
    job->Cancel();

    ASSERT_EQ(1u, stream.cancelReasons.size());
    // This refers to an element of cancelReasons, so it stays valid only as long as no further
    // cancel request is recorded.
    const Common::Error& reason = stream.cancelReasons[0];
    EXPECT_EQ(1u, reason.Code());
    EXPECT_TRUE(reason.Message().empty());
    EXPECT_STREQ("Cancel", reason.Head()->tag.function);
    // The number is the source line recorded in the tag of the cancel error, so moving that line
    // in the implementation means changing it here.
    EXPECT_EQ(69u, reason.Head()->tag.line);
    EXPECT_TRUE(handler.results.empty()) << "cancel alone reports nothing";

    // The stream ends the write with the cancel reason, and only now does the handler get its
    // single result.
    stream.Finish(reason);
    ASSERT_EQ(1u, handler.results.size());
    EXPECT_EQ(1u, handler.results[0].Code());
}

} // namespace
