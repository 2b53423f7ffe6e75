/*
 * Checks the error raised when a unit has another type than expected: its code, message,
 * properties, line tag and the stack trace logged while it is made. The visitors throw it as a
 * plain Common::Error, while ThrowTypeMismatchError throws a ModuleError, so handlers for the
 * latter miss the former. TraceCapture collects the log messages and must exist before the error
 * is made.
 */
#include <gtest/gtest.h>

#include "core/common/resources.h"
#include "enterprise/common/por/types_mismatch.h"
#include "core/strings/strings.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::Util::Detail::MakeTypeMismatchError;
using Por::Util::Detail::ThrowTypeMismatchError;

// Gives an empty string when the resource text is not there, so callers need another check to rule
// out that two empty messages were compared.
std::u16string Expected4852(const std::u16string& expected, const std::u16string& actual)
{
    const char16_t* text = Resources::GetText(4852);
    return text ? Strings::FormatPlaceholdersW(text, {expected, actual}) : u"";
}

TEST(TypeMismatch, ThrowingVisitorThrowsAPlainErrorThatAModuleErrorHandlerMisses)
{
    const UnitPtr composite = Composite();
    Por::View::TypeMismatchThrowingVisitor visitor(Por::View::kArrayType);
    bool moduleHandler = false;
    Common::Error caught;
    try
    {
        try
        {
            composite->Accept(visitor);
        }
        catch (const Por::ModuleError&)
        {
            moduleHandler = true;
        }
    }
    catch (const Common::Error& error)
    {
        caught = error;
    }
    EXPECT_FALSE(moduleHandler);
    EXPECT_EQ(caught.Code(), 0xfa000au);
    EXPECT_EQ(caught.Message(), Expected4852(u"array", u"composite"));
    // These searches fail on an empty message, which the comparison above could let through.
    EXPECT_NE(caught.Message().find(u"array"), std::u16string::npos);
    EXPECT_NE(caught.Message().find(u"composite"), std::u16string::npos);
}

TEST(TypeMismatch, ThrownAsModuleErrorWithTheToolkitKind)
{
    Common::Error caught;
    try
    {
        // The expected type index comes first: 13 is reported as string and 9 as sqword.
        ThrowTypeMismatchError(13, 9);
    }
    catch (const Por::ModuleError& error)
    {
        caught = error;
    }
    ASSERT_EQ(caught.Code(), 0xfa000au);
    EXPECT_EQ(caught.Message(), Expected4852(u"string", u"sqword"));
    const Common::ErrorInfo* record = caught.Head();
    EXPECT_EQ(record->IntProperty("TraceLevel"), 1);
    // Neither a longer nor a shorter name finds TraceLevel, so names are matched as a whole and an
    // unknown one reads as 0.
    EXPECT_EQ(record->IntProperty("TraceLevelX"), 0);
    EXPECT_EQ(record->IntProperty("Trace"), 0);
    EXPECT_STREQ(record->PropertyNames(), "TraceLevel,$module");
    EXPECT_STREQ(record->StringProperty("$module"), Common::kModuleIdentifier);
    // The property holds a number, so asking for it as wide text gives null.
    EXPECT_EQ(record->WideProperty("TraceLevel"), nullptr);
    EXPECT_EQ(record->cause, nullptr);
    EXPECT_STREQ(record->tag.function, "MakeTypeMismatchError");
    EXPECT_EQ(record->tag.line, 62u);
    EXPECT_EQ(record->tag.id, Common::MakeLineTag("enterprise/common/por/types_mismatch", "", 62).id);

    // A clone keeps the message and the trace level.
    Common::ErrorInfo* clone = record->kind->Clone(record);
    ASSERT_NE(clone, nullptr);
    const Common::Error cloned = Common::Error::Adopt(clone);
    EXPECT_EQ(cloned.Message(), caught.Message());
    // The clone is read through the raw pointer while the error that adopted it is still in scope.
    EXPECT_EQ(clone->IntProperty("TraceLevel"), 1);
}

TEST(TypeMismatch, AnIndexBeyondTheTableIsNamedInDecimal)
{
    // 16 has a name, composite, while 17 has none and appears as its number.
    EXPECT_EQ(MakeTypeMismatchError(16, 17).Message(), Expected4852(u"composite", u"17"));
    ASSERT_NE(Resources::GetText(4852), nullptr);
}

TEST(TypeMismatch, StackIsLoggedBeforeTheError)
{
    TraceCapture capture;
    const Common::Error error = MakeTypeMismatchError(15, 16);
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages[0].text, u"Stack logging from 'Por::Util::Detail::MakeTypeMismatchError'");
    EXPECT_GE(capture.messages.size(), 2u);
    // One heading and at most 32 frames make 33.
    EXPECT_LE(capture.messages.size(), 33u);
    for (size_t i = 0; i < capture.messages.size(); ++i)
    {
        EXPECT_EQ(capture.messages[i].level, 2);
        if (i == 0)
            continue;
        // Frames are numbered from 0 after the heading, so message 1 has to start with frame 0.
        const std::u16string prefix = u"Stack frame " + Strings::StringFromUtf8(std::to_string(i - 1).c_str()) + u": '";
        // Searching backwards from position 0 can match just at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(capture.messages[i].text.rfind(prefix, 0), 0u) << i;
    }
}

// Calls itself through a volatile pointer, keeping its frames on the stack, then makes the error.
size_t MessagesFromDepth(int depth);
size_t (*volatile g_deeper)(int) = MessagesFromDepth;

size_t MessagesFromDepth(int depth)
{
    volatile int after = depth;
    if (depth > 0)
    {
        const size_t messages = g_deeper(depth - 1);
        after = after + 1; // work after the call: no tail call
        return messages;
    }
    // Capturing starts at the deepest level, right before the error is made.
    TraceCapture capture;
    MakeTypeMismatchError(15, 16);
    return capture.messages.size();
}

TEST(TypeMismatch, AtMost32FramesAreLogged)
{
    // Depth 64 leaves 65 frames of the function on the stack, well over the limit, so the count
    // must be exactly the heading and 32 frames.
    EXPECT_EQ(MessagesFromDepth(64), 33u);
}

TEST(TypeMismatch, LogStackWithoutAName)
{
    TraceCapture capture;
    Por::Util::LogStack(nullptr);
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages[0].text, u"Stack logging from ''");
}

TEST(ArrayVisitor, AcceptsArraysOnly)
{
    struct Reader : Por::View::ArrayVisitor
    {
        // This override would hide the base class's other Visit overloads, so the using
        // declaration brings them back.
        void Visit(const Por::View::ArrayValue& array) override { size = array.Size(); }
        using Por::View::ArrayVisitor::Visit;
        // Starts at a value the test array does not have, so that reading 2 proves the visit took
        // place.
        uint64_t size = 99;
    };
    Reader reader;
    Array(Nil(), Nil())->Accept(reader);
    EXPECT_EQ(reader.size, 2u);
    try
    {
        Str(u"x")->Accept(reader);
        FAIL() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Message(), Expected4852(u"array", u"string"));
    }
}

} // namespace
