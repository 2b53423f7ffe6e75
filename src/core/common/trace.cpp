/*
 * Fans trace events that carry a source out to registered sinks and callback records, filtered by
 * one process-wide level threshold. A single composite holds both kinds of receiver; registration
 * creates it on demand and the last removal deletes it, so dispatching checks for null first.
 * Assertion events enter through a hook installed during static initialisation, are widened to
 * UTF-16 and take the same path as other messages. Only the threshold is atomic, not the composite
 * or its containers.
 */
#include "core/common/trace.h"

#include <atomic>
#include <cstring>
#include <map>
#include <set>

#include "core/common/error.h"
#include "core/common/safe_assert.h"

namespace
{

using Common::Error;
using Common::TraceCallbacks;
using Common::TraceLogic;

// Relaxed access is enough because the level guards no other data; a thread may just see a change
// a little later.
std::atomic<int32_t> g_traceLevel{2};

bool MeetsThreshold(int32_t level)
{
    // Higher levels pass: with the threshold at 2, levels 2 and 3 are delivered and level 1 is
    // not.
    return g_traceLevel.load(std::memory_order_relaxed) <= level;
}

// Hands each event to the sinks that accept it, then to the callback records.
class Composite final : public TraceLogic
{
public:
    // The set holds bare pointers and does not own them, so a sink must unregister before it is
    // destroyed. Registering one twice keeps a single entry, which one Erase removes.
    void Insert(TraceLogic* logic) { sinks_.insert(logic); }
    void Erase(TraceLogic* logic) { sinks_.erase(logic); }
    // A second registration under the same key replaces the earlier record.
    void InsertCallbacks(const void* key, const TraceCallbacks& callbacks) { callbacks_[key] = callbacks; }
    void EraseCallbacks(const void* key) { callbacks_.erase(key); }
    bool Empty() const { return sinks_.empty() && callbacks_.empty(); }

    // The operations without a source do nothing here; a caller that holds the composite must use
    // the overloads with one, passing 0 for no source.
    void TraceMessage(int32_t, uint16_t, uint16_t, const char16_t*) override {}
    void TraceData(int32_t, uint16_t, uint16_t, const char16_t*, uint64_t, uint32_t) override {}
    void TraceError(int32_t, const Error&) override {}
    bool AcceptsAllLevels() override { return false; }

    void TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                      const char16_t* text) override
    {
        ForEachReceiver(level,
                        [&](TraceLogic* sink) { sink->TraceMessage(source, level, facility, number, text); });
        // Callback records cannot ask for all levels, so the threshold holds for each of them. The
        // test comes after the sinks, since some of those may take events below it.
        if (!MeetsThreshold(level))
            return;
        for (const auto& entry : callbacks_)
            CallMessage(entry.second, source, level, facility, number, text);
    }

    void TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text,
                   uint64_t value, uint32_t extra) override
    {
        ForEachReceiver(level, [&](TraceLogic* sink)
                        { sink->TraceData(source, level, facility, number, text, value, extra); });
        if (!MeetsThreshold(level))
            return;
        for (const auto& entry : callbacks_)
        {
            const TraceCallbacks& record = entry.second;
            // One callback per record is called, the most detailed one present: with source, then
            // without, then the message callbacks, which lose `value` and `extra`.
            if (record.sourceData)
                record.sourceData(source, level, facility, number, text, value, extra);
            else if (record.data)
                record.data(level, facility, number, text, value, extra);
            else
                CallMessage(record, source, level, facility, number, text);
        }
    }

    void TraceError(int64_t source, int32_t level, const Error& error) override
    {
        ForEachReceiver(level, [&](TraceLogic* sink) { sink->TraceError(source, level, error); });
        if (!MeetsThreshold(level))
            return;
        for (const auto& entry : callbacks_)
        {
            const TraceCallbacks& record = entry.second;
            if (record.sourceError)
                record.sourceError(source, level, error);
            else if (record.error)
                record.error(level, error);
            else
                CallMessage(record, source, level, static_cast<uint16_t>(error.Code() >> 16),
                            static_cast<uint16_t>(error.Code() & 0xFFFFu), error.Message().c_str());
        }
    }

private:
    // Calls each sink that takes an event of this level, in the set's order.
    template <typename Call> void ForEachReceiver(int32_t level, Call call) const
    {
        // A sink must not unregister itself from inside the call: that would erase the set element
        // this loop stands on, and might delete the composite as well.
        for (TraceLogic* sink : sinks_)
        {
            if (sink->AcceptsAllLevels() || MeetsThreshold(level))
                call(sink);
        }
    }

    static void CallMessage(const TraceCallbacks& record, int64_t source, int32_t level, uint16_t facility,
                            uint16_t number, const char16_t* text)
    {
        // A record with neither message callback skips the event silently.
        if (record.sourceMessage)
            record.sourceMessage(source, level, facility, number, text);
        else if (record.message)
            record.message(level, facility, number, text);
    }

    std::set<TraceLogic*> sinks_;
    std::map<const void*, TraceCallbacks> callbacks_;
};

// Failed assertions with the "event" action reach the trace sinks from load on.
const bool g_hookInstalled = (SafeAssert::SetTraceHook(Common::TraceHook), true);

// A plain pointer: it stays readable after static destruction, when exit handlers may still trace.
Composite* g_composite = nullptr;

Composite& GetOrCreate()
{
    if (!g_composite)
        g_composite = new Composite;
    return *g_composite;
}

void DeleteWhenEmpty()
{
    if (g_composite && g_composite->Empty())
    {
        // This frees only the composite; the sinks belong to whoever registered them.
        delete g_composite;
        g_composite = nullptr;
    }
}

} // namespace

namespace CompositeTraceLogic
{

void Register(TraceLogic* logic)
{
    GetOrCreate().Insert(logic);
}

void Unregister(TraceLogic* logic)
{
    // Unregistering without a composite is harmless, and so is removing an unknown sink or key,
    // which erases nothing.
    if (!g_composite)
        return;
    g_composite->Erase(logic);
    DeleteWhenEmpty();
}

void RegisterCallbacks(const void* key, const TraceCallbacks& callbacks)
{
    GetOrCreate().InsertCallbacks(key, callbacks);
}

void UnregisterCallbacks(const void* key)
{
    if (!g_composite)
        return;
    g_composite->EraseCallbacks(key);
    DeleteWhenEmpty();
}

void Dispatch(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text)
{
    if (g_composite)
        g_composite->TraceMessage(source, level, facility, number, text);
}

TraceLogic* Get()
{
    // The pointer goes stale once the last sink and record are removed, so it should be fetched
    // anew, not kept.
    return g_composite;
}

} // namespace CompositeTraceLogic

namespace Common
{

void SetTraceLevel(int32_t level)
{
    g_traceLevel.store(level, std::memory_order_relaxed);
}

int32_t GetTraceLevel()
{
    return g_traceLevel.load(std::memory_order_relaxed);
}

char16_t* AsciiToUtf16(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* wide = new char16_t[length + 1];
    // The loop runs through `length` itself to copy the terminating zero. The cast to unsigned
    // char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9
    // where char is signed.
    for (size_t i = 0; i <= length; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

void TraceHook(int32_t level, uint16_t facility, uint16_t number, const char* text)
{
    const char16_t* wide = AsciiToUtf16(text);
    CompositeTraceLogic::Dispatch(0, level, facility, number, wide);
    // The copy lives only during the dispatch, so a receiver that needs the text later must copy
    // it. For a null text the receivers get null, and delete[] accepts that.
    delete[] wide;
}

namespace Trace
{

void DispatchNoSource(int32_t level, uint16_t facility, uint16_t number, const char16_t* text)
{
    CompositeTraceLogic::Dispatch(0, level, facility, number, text);
}

} // namespace Trace

} // namespace Common
