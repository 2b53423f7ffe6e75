/*
 * Checks RestApi::SafeExecute, which runs a handler and turns what it throws into an HTTP
 * response. For a Common::Error or a standard exception it writes a log record if asked to, calls
 * the on-error callback, and answers with a JSON error document; a RestApi::Error goes on to the
 * caller. The logging tests keep a LogCapture alive during the call, and their callbacks look into
 * it to prove that the record comes first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/common/utils.h"
#include "stand_in/log_capture.h"

namespace
{

constexpr Common::LineTag kCaller{0x99, "areas/handler", "Handle", 99};

// The status can depend on the cause as well as on the head, so the tests need errors with both
// levels.
Common::Error Chain(uint32_t head, uint32_t cause)
{
    Common::Error error = Common::Error::Create(head, kCaller);
    error.SetCause(Common::Error::Create(cause, kCaller));
    return error;
}

Json::Value BodyJson(const Http::Response& response)
{
    // The size is passed along with the pointer, so the text does not have to end in a zero byte.
    Http::Body& body = *response.GetBody();
    return GetJsonBody(std::string(reinterpret_cast<const char*>(body.Data(body.Size())), body.Size()),
                       {Json::objectValue, Json::nullValue});
}

TEST(SafeExecute, CommonErrorsAreAnsweredByTheHandlerRules)
{
    struct Case
    {
        Common::Error error;
        int handlerStatus; // through SafeExecute
        int roadStatus;    // the general mapping of the request road
    };
    // The two mappings disagree on some causes: under the same head, 0x40011 gives 400 here but
    // 404 on the road, and 0x40014 gives 401 against 400. In the fourth row 0x40014 is the head,
    // yet the answer is the 400 of its cause 0x40011.
    const Case cases[] = {
        {Chain(0x25E0019, 0x40011), 400, 404},
        {Chain(0x25E0019, 0x40013), 400, 500},
        {Chain(0x25E0019, 0x40014), 401, 400},
        {Chain(0x40014, 0x40011), 400, 404},
        {Chain(0x2900003, 0x290000D), 409, 409},
        {Chain(0x2900003, 0x2900002), 400, 400},
        {Chain(0x2900003, 0x9a0002), 500, 500},
    };
    for (const Case& c : cases)
    {
        // The return type is spelled out because the body only throws and would otherwise be
        // deduced as void.
        const auto response = RestApi::SafeExecute(kCaller, [&]() -> std::unique_ptr<Http::Response> {
            throw c.error;
        });
        EXPECT_EQ(response->GetStatus(), c.handlerStatus) << RestApi::ErrorSerCode(c.error);
        EXPECT_EQ(RestApi::MakeMappedErrorResponse(c.error)->GetStatus(), c.roadStatus);
        EXPECT_EQ(BodyJson(*response)["serCode"].asString(), RestApi::ErrorSerCode(c.error));
    }
    // An empty error is a failure without its reason: the internal error, where the road's mapping says 200.
    const auto empty = RestApi::SafeExecute(kCaller, []() -> std::unique_ptr<Http::Response> {
        throw Common::Error();
    });
    EXPECT_EQ(empty->GetStatus(), 500);
    EXPECT_EQ(BodyJson(*empty)["serCode"], "0x02900003");
    EXPECT_EQ(RestApi::MakeMappedErrorResponse(Common::Error())->GetStatus(), 200);
}

TEST(SafeExecute, TracesThenCallsOnErrorThenAnswers)
{
    StandIn::LogCapture capture;
    size_t recordsAtOnError = 0;
    const auto response = RestApi::SafeExecute(
        kCaller, []() -> std::unique_ptr<Http::Response> { throw Chain(0x25E0019, 0x40011); },
        [&] { recordsAtOnError = capture.Records().size(); }, true);

    const auto traced = capture.Records(StandIn::LogKind::TraceError);
    // The error has two levels but leaves one trace record, with the code of the head.
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].module, "rest_api");
    EXPECT_EQ(traced[0].level, 4);
    EXPECT_EQ(traced[0].code, 0x25E0019u);
    // The callback noted the number of records when it ran. An equal number now means that the
    // trace was written before it and nothing was logged after it.
    EXPECT_EQ(recordsAtOnError, capture.Records().size());
    EXPECT_EQ(response->GetStatus(), 400);
}

TEST(SafeExecute, StandardExceptionsAnswer500WithTheirText)
{
    StandIn::LogCapture capture;
    bool undone = false;
    const auto response = RestApi::SafeExecute(
        kCaller, []() -> std::unique_ptr<Http::Response> { throw std::runtime_error("disk went away"); },
        [&] { undone = capture.Records().size() == 1; }, true);

    EXPECT_TRUE(undone);
    const auto lines = capture.Records(StandIn::LogKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Exception: disk went away");
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].module, "rest_api");
    // The log line names the place inside the wrapper, while the origin in the answer below is the
    // tag that the caller passed in.
    EXPECT_EQ(lines[0].path, "enterprise/rest_api/common/utils");
    EXPECT_EQ(lines[0].line, 60u);

    EXPECT_EQ(response->GetStatus(), 500);
    const Json::Value document = BodyJson(*response);
    EXPECT_EQ(document["serCode"].asString(), "0x02900003");
    EXPECT_EQ(document["message"].asString(), "disk went away");
    EXPECT_EQ(document["origin"]["linetag"].asString(), "0x99, areas/handler:99, Handle");
}

TEST(SafeExecute, WithoutLogNothingIsWritten)
{
    StandIn::LogCapture capture;
    // Turning the log off must not turn off the callback: one Common::Error and one standard
    // exception make 2 calls.
    int undone = 0;
    RestApi::SafeExecute(
        kCaller, []() -> std::unique_ptr<Http::Response> { throw Chain(0x2900003, 0x40014); }, [&] { ++undone; },
        false);
    RestApi::SafeExecute(
        kCaller, []() -> std::unique_ptr<Http::Response> { throw std::logic_error("x"); }, [&] { ++undone; },
        false);
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_EQ(undone, 2);
}

TEST(SafeExecute, ResultsAndRestErrorsPassThrough)
{
    // One flag serves both calls: neither a normal result nor a RestApi::Error, which brings its
    // own status and document, may run the callback.
    bool undone = false;
    const auto response = RestApi::SafeExecute(
        kCaller, [] { return RestApi::MakeJsonResponse(201, Json::Value("made")); }, [&] { undone = true; });
    EXPECT_EQ(response->GetStatus(), 201);

    EXPECT_THROW(RestApi::SafeExecute(
                     kCaller,
                     []() -> std::unique_ptr<Http::Response> { throw RestApi::Error{409, Json::Value(1)}; },
                     [&] { undone = true; }),
                 RestApi::Error);
    EXPECT_FALSE(undone);
}

} // namespace
