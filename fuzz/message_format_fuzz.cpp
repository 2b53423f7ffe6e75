// Message patterns with every subformat: any pattern and arguments format without a fault; a pattern
// without a placeholder is its own text (quotes dropped), and "{0}" between such texts is the string
// argument itself.
#include <cstring>
#include <vector>

// Common::Error is a value type without a virtual destructor; an argument holding one destroys it as such.
#pragma clang diagnostic ignored "-Wdelete-non-abstract-non-virtual-dtor"

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/safe_assert.h"
#include "core/common/time/datetime.h"
#include "fuzz_support.h"
#include "stand_in/text_bundle.h"
#include "text_format/message_format.h"

using TextFormat::Argument;

namespace
{

constexpr char16_t kQuote = 0xF800;

TextFormat::MessageFormat& Formatter()
{
    static const std::unique_ptr<TextFormat::MessageFormat> formatter = TextFormat::MessageFormat::Create();
    return *formatter;
}

Argument ConsumeArgument(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 6))
    {
    case 0:
        return data.ConsumeFloatingPoint<double>();
    case 1:
        return data.ConsumeIntegral<int64_t>();
    case 2:
        return data.ConsumeIntegral<uint64_t>();
    case 3:
        return Fuzz::ConsumeText16(data, 48);
    case 4:
        return Common::DateTime(data.ConsumeBool() ? Common::DateTime::kLocal : Common::DateTime::kUtc,
                                data.ConsumeIntegralInRange<int64_t>(Common::DateTime::kMinSeconds, Common::DateTime::kMaxSeconds),
                                data.ConsumeIntegralInRange<uint32_t>(0, 999999999));
    case 5:
    {
        const std::string message = data.ConsumeRandomLengthString(32);
        return Common::Error::CreateWithMessage(data.ConsumeIntegral<uint32_t>(), message.c_str(),
                                                Common::MakeLineTag("fuzz/message_format", "Argument", 1));
    }
    default:
    {
        Common::Guid guid{};
        const std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(sizeof guid);
        if (!bytes.empty())
            std::memcpy(&guid, bytes.data(), bytes.size());
        return guid;
    }
    }
}

// The text a pattern writes when it has no placeholder: itself without quotes. False when an unquoted
// "{" starts a placeholder, or the pattern ends inside a quote.
bool LiteralText(const Common::String& pattern, Common::String& text)
{
    bool quoted = false;
    text.clear();
    for (char16_t unit : pattern)
    {
        if (unit == kQuote)
            quoted = !quoted;
        else if (unit == u'{' && !quoted)
            return false;
        else
            text.push_back(unit);
    }
    return !quoted;
}

Common::String Format(const Common::String& pattern, const std::vector<Argument>& arguments, uint64_t& reports)
{
    const uint64_t before = SafeAssert::ReportCount();
    Common::String text = Formatter().Format(pattern, arguments.data(), static_cast<uint32_t>(arguments.size()));
    reports = SafeAssert::ReportCount() - before;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SilenceSafeAssertions();
    setenv("TZ", "UTC", 1);
    StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::DefaultTexts()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    std::vector<Argument> arguments;
    for (int count = data.ConsumeIntegralInRange(0, 4); count > 0; --count)
        arguments.push_back(ConsumeArgument(data));
    const Common::String before = Fuzz::ConsumeText16(data, 64);
    const Common::String after = Fuzz::ConsumeText16(data, 64);
    const std::string rest = data.ConsumeRemainingBytesAsString();
    Common::String pattern;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        pattern.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | static_cast<uint8_t>(rest[i + 1]) << 8));

    uint64_t reports = 0;
    const Common::String text = Format(pattern, arguments, reports);
    // Known patterns are taken apart once: later calls write and report the same.
    for (int call = 0; call < 2; ++call)
    {
        uint64_t again = 0;
        FUZZ_CHECK(Format(pattern, arguments, again) == text && again == reports);
    }
    Common::String literal;
    if (LiteralText(pattern, literal))
        FUZZ_CHECK(text == literal && reports == 0);

    Common::String head;
    Common::String tail;
    if (LiteralText(before, head) && LiteralText(after, tail))
    {
        const Common::String value = Fuzz::ConsumeText16(data, 1) + head + tail;
        const Common::String filled = Format(before + u"{0}" + after, {value}, reports);
        FUZZ_CHECK(filled == head + value + tail && reports == 0);
    }
    return 0;
}
