/*
 * Builds the error for a value of the wrong type and records the call stack on the way.
 * MakeTypeMismatchError first has LogStack send a heading and the frames to the trace, then makes
 * the message from the two type names. ThrowTypeMismatchError wraps that same error.
 */
#include "enterprise/common/por/types_mismatch.h"

#include <cstdio>

#include "core/common/safe_assert.h"
#include "core/common/trace.h"
#include "enterprise/common/por/value_type.h"
#include "core/strings/strings.h"

namespace Por
{
namespace Util
{
namespace
{

constexpr uint32_t kTypeMismatchText = 4852;
constexpr int kMaxFrames = 32;

void Dispatch(const Common::String& text)
{
    Common::Trace::DispatchNoSource(2, 0, 0, text.c_str());
}

bool LogFrame(int index, const char* line, void*)
{
    char digits[30];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(index));
    Dispatch(Strings::FormatPlaceholdersW(u"Stack frame {0}: '{1}'",
                                          {Strings::StringFromUtf8(digits), Strings::StringFromUtf8(line)}));
    return true;
}

} // namespace

void LogStack(const char* functionName)
{
    Dispatch(Strings::FormatPlaceholdersW(u"Stack logging from '{0}'", {Strings::StringFromUtf8(functionName)}));
    SafeAssert::PrintBacktrace(kMaxFrames, LogFrame, nullptr);
}

namespace Detail
{

Common::Error MakeTypeMismatchError(uint32_t expected, uint32_t actual)
{
    static constexpr Common::LineTag tag =
        Common::MakeLineTag("enterprise/common/por/types_mismatch", "MakeTypeMismatchError", 62);
    // Logging comes first, so the stack is dispatched before the message is built. The name is a
    // plain literal and does not follow a rename.
    LogStack("Por::Util::Detail::MakeTypeMismatchError");
    const Common::String message =
        Por::Detail::LocalisedText(kTypeMismatchText, {GetValueTypeName(expected), GetValueTypeName(actual)});
    return Por::Detail::MakeToolkitError(kTypeMismatchError, message.c_str(), tag, 1);
}

void ThrowTypeMismatchError(uint32_t expected, uint32_t actual)
{
    // A handler for ModuleError catches this, but not the plain Common::Error that
    // TypeMismatchThrowingVisitor throws.
    throw ModuleError(MakeTypeMismatchError(expected, actual));
}

} // namespace Detail
} // namespace Util
} // namespace Por
