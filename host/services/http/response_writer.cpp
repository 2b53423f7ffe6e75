/*
 * Turns a response into a status, a header list and a body string, blocking the calling thread
 * until the body is written. The body writes into a stream that appends straight to the result's
 * string, and the completion handler passes the outcome to the waiting function. Status and
 * headers are copied only after a successful write.
 */
#include "services/http/response_writer.h"

#include <cstdio>

#include "http/async/job.h"
#include "http/streams/async_write_stream.h"
#include "services/outcome.h"

namespace StandIn
{
namespace
{

// Appends the blocks to a string and answers at once.
class StringWriteStream : public Http::Streams::AsyncWriteStream
{
public:
    explicit StringWriteStream(std::string& out) : out_(out) {}

    void WriteAsync(const Http::BlockList& blocks,
                    std::shared_ptr<Http::Streams::AsyncWriteHandler> handler) override
    {
        for (const Http::Block& block : blocks)
            out_.append(reinterpret_cast<const char*>(block.data.get()), block.length);
        handler->OnWrite(Common::Error());
    }

    // Nothing is ever in flight to cancel.
    Common::Error Cancel(const Common::Error&) override { return Common::Error(); }

private:
    std::string& out_;
};

class WaitingWrite : public Http::Streams::AsyncWriteHandler
{
public:
    void OnWrite(const Common::Error& result) override { outcome.Report(result); }
    Outcome outcome;
};

// Adds one entry per visit, in visiting order, so a name visited twice stays as two entries.
class HeaderCollector : public Http::HeaderVisitor
{
public:
    explicit HeaderCollector(Fields& out) : out_(out) {}
    void Visit(const std::string& name, const std::string& value) override { out_.emplace_back(name, value); }

private:
    Fields& out_;
};

} // namespace

OutgoingResponse WriteResponse(Http::Response& response)
{
    OutgoingResponse out;
    StringWriteStream stream(out.body);
    WaitingWrite written;
    // The stream and the handler live in this stack frame, so the function must not return before
    // the outcome is in.
    const std::shared_ptr<Http::Async::Job> job = response.GetBody()->WriteAsync(stream, written);
    const Common::Error result = written.outcome.Wait();
    if (result.Failed())
    {
        std::fprintf(stderr, "addon-host: writing a response failed with code 0x%x\n", result.Code());
        // A fresh object drops any part of the body already appended to out.
        return OutgoingResponse();
    }
    out.status = response.GetStatus();
    HeaderCollector collector(out.headers);
    response.GetHeaders().Visit(collector);
    return out;
}

} // namespace StandIn
