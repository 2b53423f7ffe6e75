/*
 * Sends trace events through the static composite and checks who receives them: sinks and callback
 * records registered by the tests, and the binding that the addon controller sets up towards the
 * tracer. Registration has to come before dispatch, because the composite exists only while a sink
 * or callback record is left. Fixture tests share the composite and the global threshold with the
 * rest of the process, so the threshold is put back after them. Tests that depend on first use or
 * on process exit run in a child process and report through its exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/safe_assert.h"
#include "core/common/trace.h"
#include "enterprise/core/addons/controller.h"
#include "ext/include/logging/bind.h"
#include "stand_in/log_capture.h"

namespace
{

using StandIn::LogKind;

// One delivered call reduced to what the tests compare. The text is not kept, so an assertion on
// content needs another recorder, such as g_calls.
struct Event
{
    std::string kind;
    int64_t source;
    int32_t level;
};

// Records what the composite hands it; filters by the threshold unless it accepts all levels.
class RecordingSink : public Common::TraceLogic
{
public:
    explicit RecordingSink(bool acceptsAll = false) : acceptsAll_(acceptsAll) {}

    void TraceMessage(int32_t, uint16_t, uint16_t, const char16_t*) override
    {
        // The kind "bare" marks an overload without a source. If the composite delivered through
        // one of these, the kind comparison would show "bare" where "message", "data" or "error"
        // is expected.
        events.push_back({"bare", 0, 0});
    }
    void TraceMessage(int64_t source, int32_t level, uint16_t, uint16_t, const char16_t*) override
    {
        events.push_back({"message", source, level});
    }
    void TraceData(int32_t, uint16_t, uint16_t, const char16_t*, uint64_t, uint32_t) override
    {
        events.push_back({"bare", 0, 0});
    }
    void TraceData(int64_t source, int32_t level, uint16_t, uint16_t, const char16_t*, uint64_t,
                   uint32_t) override
    {
        events.push_back({"data", source, level});
    }
    void TraceError(int32_t, const Common::Error&) override { events.push_back({"bare", 0, 0}); }
    void TraceError(int64_t source, int32_t level, const Common::Error&) override
    {
        events.push_back({"error", source, level});
    }
    // The sink compares no levels itself; it records whatever arrives. The filtering is done
    // before delivery, from this answer and the threshold.
    bool AcceptsAllLevels() override { return acceptsAll_; }

    std::vector<Event> events;

private:
    bool acceptsAll_;
};

// Restores the threshold and unregisters the sinks a test registered.
class Composite : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto* sink : registered_)
            CompositeTraceLogic::Unregister(sink);
        // The threshold outlives the test, so a value left at 0 or 4 would change what later tests
        // see delivered.
        Common::SetTraceLevel(savedLevel_);
    }

    void Register(Common::TraceLogic* sink)
    {
        CompositeTraceLogic::Register(sink);
        registered_.push_back(sink);
    }

    // Dispatches one event per level and returns the levels that reached this sink, in order of
    // arrival. The other registered sinks receive the same events, which does no harm because a
    // sink's list is cleared at the start of its own turn.
    std::vector<int32_t> DeliveredLevels(RecordingSink& sink, const std::vector<int32_t>& levels)
    {
        sink.events.clear();
        for (const int32_t level : levels)
            CompositeTraceLogic::Dispatch(7, level, 1, 2, u"x");
        std::vector<int32_t> delivered;
        for (const Event& event : sink.events)
            delivered.push_back(event.level);
        return delivered;
    }

private:
    // Read while the fixture object is constructed, before the test body can change the threshold.
    // GoogleTest builds a new fixture for each test.
    int32_t savedLevel_ = Common::GetTraceLevel();
    std::vector<Common::TraceLogic*> registered_;
};

TEST_F(Composite, FilteringSinksGetLevelsFromTheThresholdUpAndOthersGetAll)
{
    RecordingSink filtering;
    RecordingSink acceptsAll(true);
    Register(&filtering);
    Register(&acceptsAll);
    const std::vector<int32_t> levels = {-1, 0, 1, 2, 3, 4, 5};

    // The expected lists below rest on this starting value: with 2, the levels -1, 0 and 1 are
    // held back and 2 to 5 pass.
    EXPECT_EQ(Common::GetTraceLevel(), 2);
    EXPECT_EQ(DeliveredLevels(filtering, levels), (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(DeliveredLevels(acceptsAll, levels), levels);

    // Changed after both sinks were registered, which shows that the threshold applies at dispatch
    // and is not fixed at registration.
    Common::SetTraceLevel(4);
    EXPECT_EQ(DeliveredLevels(filtering, levels), (std::vector<int32_t>{4, 5}));

    Common::SetTraceLevel(0); // signed comparison: -1 never passes
    EXPECT_EQ(DeliveredLevels(filtering, levels), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(Composite, EachEventKindReachesTheSameOperationWithItsSource)
{
    RecordingSink sink;
    Register(&sink);
    Common::TraceLogic* composite = CompositeTraceLogic::Get();
    ASSERT_NE(composite, nullptr);

    composite->TraceMessage(int64_t{11}, 3, 0, 0, u"m");
    composite->TraceData(int64_t{12}, 3, 0, 0, u"d", 1, 2);
    composite->TraceError(int64_t{13}, 3, Common::Error::Create(0x40011, COMMON_LINE_TAG()));
    // Four arguments select the overload without a source, which leaves no event in the sink. The
    // similar call below goes through DispatchNoSource and does arrive, as a message with source
    // 0, so four events are expected from five calls.
    composite->TraceMessage(3, 0, 0, u"the composite's own source-less operations do nothing");
    Common::Trace::DispatchNoSource(3, 0, 0, u"n");

    // Stops the test on a wrong count, since the loop below indexes the events up to the expected
    // size.
    ASSERT_EQ(sink.events.size(), 4u);
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"message", 11}, {"data", 12}, {"error", 13}, {"message", 0}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(sink.events[i].kind, expected[i].first);
        EXPECT_EQ(sink.events[i].source, expected[i].second);
    }
}

// What the callback records received, as "callback:facility:number:text".
std::vector<std::string> g_calls;

// Keeps the low byte of each UTF-16 unit, which is enough for the ASCII texts used here. A null
// text gives an empty string.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Note("message", 1, 2, u"m") stores "message:1:2:m".
void Note(const std::string& name, uint16_t facility, uint16_t number, const char16_t* text)
{
    g_calls.push_back(name + ":" + std::to_string(facility) + ":" + std::to_string(number) + ":" +
                      Narrow(text));
}

void OnMessage(int32_t, uint16_t f, uint16_t n, const char16_t* t)
{
    Note("message", f, n, t);
}
void OnData(int32_t, uint16_t f, uint16_t n, const char16_t* t, uint64_t, uint32_t)
{
    Note("data", f, n, t);
}
void OnError(int32_t, const Common::Error& e)
{
    // An error callback gets no facility or number, so zeros stand in. This tells a direct error
    // delivery, "error:0:0:e", from one that fell back to a message callback and ends in
    // "41:17:e".
    Note("error", 0, 0, e.Message().c_str());
}
void OnSourceMessage(int64_t, int32_t, uint16_t f, uint16_t n, const char16_t* t)
{
    Note("sourceMessage", f, n, t);
}
void OnSourceData(int64_t, int32_t, uint16_t f, uint16_t n, const char16_t* t, uint64_t, uint32_t)
{
    Note("sourceData", f, n, t);
}
void OnSourceError(int64_t, int32_t, const Common::Error& e)
{
    Note("sourceError", 0, 0, e.Message().c_str());
}

TEST_F(Composite, CallbackRecordsFallBackToTheClosestCallbackTheyHave)
{
    using Callbacks = Common::TraceCallbacks;
    struct Case
    {
        Callbacks callbacks;
        std::vector<std::string> calls; // for a message, a data and an error event
    };
    // Rows run from a full record to an empty one. A callback of the event's own kind is used
    // where there is one, with the source variant preferred; otherwise data and errors arrive as
    // messages. An error turned into a message takes its facility and number from the code:
    // 0x290011 has 0x29 = 41 in the upper part and 0x0011 = 17 in the lower 16 bits. The empty
    // record expects no calls.
    const Case cases[] = {
        {{OnMessage, OnData, OnError, OnSourceMessage, OnSourceData, OnSourceError},
         {"sourceMessage:1:2:m", "sourceData:1:2:d", "sourceError:0:0:e"}},
        {{OnMessage, OnData, OnError, nullptr, nullptr, nullptr},
         {"message:1:2:m", "data:1:2:d", "error:0:0:e"}},
        {{nullptr, nullptr, nullptr, OnSourceMessage, nullptr, nullptr},
         {"sourceMessage:1:2:m", "sourceMessage:1:2:d", "sourceMessage:41:17:e"}},
        {{OnMessage, nullptr, nullptr, nullptr, nullptr, nullptr},
         {"message:1:2:m", "message:1:2:d", "message:41:17:e"}},
        {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {}},
    };
    const Common::Error error = Common::Error::CreateWithMessage(0x290011, "e", COMMON_LINE_TAG());
    // Only the address matters: it identifies the record, so unregistering must pass the same one.
    int key = 0;
    for (const Case& c : cases)
    {
        g_calls.clear();
        CompositeTraceLogic::RegisterCallbacks(&key, c.callbacks);
        // Fetched again in each round, because removing the last record ends the composite and an
        // earlier pointer would no longer be valid.
        Common::TraceLogic* composite = CompositeTraceLogic::Get();
        composite->TraceMessage(int64_t{0}, 2, 1, 2, u"m");
        composite->TraceData(int64_t{0}, 2, 1, 2, u"d", 5, 6);
        composite->TraceError(int64_t{0}, 2, error);
        // Level 1 is under the default threshold of 2, so callback records are filtered too. No
        // row lists this text.
        composite->TraceMessage(int64_t{0}, 1, 1, 2, u"below the threshold");
        CompositeTraceLogic::UnregisterCallbacks(&key);
        EXPECT_EQ(g_calls, c.calls) << "case " << (&c - cases);
    }
}

// Registering a sink twice still delivers an event once, and one Unregister removes it. A callback
// record keeps the composite alive after the last sink has gone, even with no callback set.
// Results are gathered in a flag and turned into the exit code, as that is what the parent process
// checks.
TEST(CompositeLifecycle, ExistsWhileASinkOrCallbackRecordIsLeft)
{
    // A process of its own: the composite must not exist at the start.
    EXPECT_EXIT(
        {
            bool ok = CompositeTraceLogic::Get() == nullptr;
            CompositeTraceLogic::Dispatch(0, 5, 0, 0, u"dropped"); // no composite: nothing happens
            RecordingSink sink;
            CompositeTraceLogic::Register(&sink);
            CompositeTraceLogic::Register(&sink);
            CompositeTraceLogic::Dispatch(0, 5, 0, 0, u"once");
            ok = ok && sink.events.size() == 1;
            CompositeTraceLogic::Unregister(&sink);
            ok = ok && CompositeTraceLogic::Get() == nullptr;

            int key = 0;
            CompositeTraceLogic::RegisterCallbacks(&key, Common::TraceCallbacks{});
            CompositeTraceLogic::Register(&sink);
            CompositeTraceLogic::Unregister(&sink);
            ok = ok && CompositeTraceLogic::Get() != nullptr;
            CompositeTraceLogic::UnregisterCallbacks(&key);
            ok = ok && CompositeTraceLogic::Get() == nullptr;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Exit handlers and static destructors run in reverse order of registration, so a handler added
// before the controller is created runs after its destruction. It ends the process itself: 3 means
// the composite is gone, 4 that it is still there.
void CheckCompositeGoneAtExit()
{
    CompositeTraceLogic::Dispatch(0, 5, 0, 0, u"after the controller: dropped");
    std::_Exit(CompositeTraceLogic::Get() == nullptr ? 3 : 4);
}

TEST(ControllerBind, RegistersOncePerProcessAndUnregistersAtExit)
{
    // The normal path must use std::exit, which runs destructors and the handler, and the handler
    // replaces the 0 with 3. A failed check uses std::_Exit(1), which skips both and so cannot
    // turn into 3. The captured event has to appear once; a double registration would give two
    // records.
    EXPECT_EXIT(
        {
            std::atexit(CheckCompositeGoneAtExit); // runs after the controller's destruction
            Core::GetAddonController();
            Core::GetAddonController();
            Logging::Bind second; // the count is raised: it does not register
            bool ok = !second.Registered();

            StandIn::LogCapture capture;
            CompositeTraceLogic::Dispatch(0, 0, 0, 0, u"one event");
            ok = ok && capture.Records(LogKind::TraceMessage).size() == 1;
            if (!ok)
                std::_Exit(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(ControllerBind, EveryEventReachesTheTracerWhateverItsLevel)
{
    // Creating the controller registers its binding, without which the composite could be null
    // below.
    Core::GetAddonController();
    StandIn::LogCapture capture;
    Common::TraceLogic* composite = CompositeTraceLogic::Get();
    ASSERT_NE(composite, nullptr);

    composite->TraceMessage(int64_t{9}, 0, 3, 4, u"level 0");
    // Level -5 is far under the threshold and still has to arrive, as the binding accepts all
    // levels.
    composite->TraceData(int64_t{9}, -5, 3, 4, u"data", 77, 8);
    composite->TraceError(int64_t{9}, 1,
                          Common::Error::CreateWithMessage(0x40011, "missing", COMMON_LINE_TAG()));

    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, LogKind::TraceMessage);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].source, 9);
    EXPECT_EQ(records[0].facility, 3);
    EXPECT_EQ(records[0].number, 4);
    EXPECT_EQ(records[0].text, "level 0");
    EXPECT_EQ(records[1].kind, LogKind::TraceData);
    EXPECT_EQ(records[1].level, -5);
    // The last two arguments of TraceData, 77 and 8, come back as value and extra.
    EXPECT_EQ(records[1].value, 77u);
    EXPECT_EQ(records[1].extra, 8u);
    EXPECT_EQ(records[2].kind, LogKind::TraceError);
    EXPECT_EQ(records[2].code, 0x40011u);
    EXPECT_EQ(records[2].module, "");
    // The text of an error is built from its code in hex and its message.
    EXPECT_EQ(records[2].text, "0x40011: missing");
}

// The source-less operations go through the virtual call with source 0.
class CountingBind : public Logging::Bind
{
public:
    using Logging::Bind::TraceMessage;
    // Declaring this override hides the inherited overloads of the same name. The
    // using-declaration above brings back the four-argument form that the test calls.
    void TraceMessage(int64_t source, int32_t, uint16_t, uint16_t, const char16_t*) override
    {
        sources.push_back(source);
    }
    std::vector<int64_t> sources;
};

TEST(ControllerBind, SourceLessCallsReachTheOverrideWithSourceZero)
{
    Core::GetAddonController(); // this bind must not be the first of the process
    CountingBind bind;
    bind.TraceMessage(2, 0, 0, u"x");
    EXPECT_EQ(bind.sources, std::vector<int64_t>{0});
}

TEST(TraceHook, WidensEachByteAndDispatchesWithoutSource)
{
    Core::GetAddonController();
    StandIn::LogCapture capture;
    // The byte 0xE9 alone is not valid UTF-8. It passes because the hook widens byte by byte and
    // does not decode.
    Common::TraceHook(5, 0, 27, "Assertion failed: caf\xe9");

    const auto records = capture.Records(LogKind::TraceMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 5);
    EXPECT_EQ(records[0].source, 0);
    EXPECT_EQ(records[0].facility, 0);
    EXPECT_EQ(records[0].number, 27);
    EXPECT_EQ(records[0].text, "Assertion failed: caf\xc3\xa9"); // the byte 0xE9 became U+00E9
    EXPECT_EQ(Common::AsciiToUtf16(nullptr), nullptr);
}

TEST(TraceHook, FailedAssertionWithTheEventActionReachesTheTracer)
{
    // The child process gives the assertion code a first report that sees the variable set here.
    // The text is compared as a prefix, since rfind with position 0 matches only at the start, so
    // the line number stays out of the check. The expected text contains this file's path and must
    // change if the file moves.
    EXPECT_EXIT(
        {
            setenv("PELMORA_SAFE_ASSERT", "event", 1); // read on the first report, which is below
            Core::GetAddonController();
            StandIn::LogCapture capture;
            SAFE_ASSERT(1 + 1 == 3);
            const auto records = capture.Records(LogKind::TraceMessage);
            const std::string expected =
                "Assertion failed: 1 + 1 == 3, file tests/core/trace/trace_test.cpp, line ";
            const bool ok = records.size() == 1 && records[0].level == 5 && records[0].facility == 0 &&
                            records[0].number == 27 && records[0].text.rfind(expected, 0) == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
