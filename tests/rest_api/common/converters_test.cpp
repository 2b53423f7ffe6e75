/*
 * Runs the text-to-value converters over tables of accepted and refused texts. Accepted texts are
 * compared with the converted value directly. Refused ones go through ExpectRefused, which
 * captures the thrown Common::Error and compares its code, its whole message and the function name
 * in its head. The expected message comes from InvalidValue, so a change of wording in a converter
 * shows up in the refusal loops.
 */
#include <gtest/gtest.h>

#include "enterprise/rest_api/common/query_params.h"
#include "support/error_capture.h"

namespace
{

// The refused text is quoted as given, untrimmed: for " 1" two spaces follow the colon.
std::string InvalidValue(const std::string& value, const std::string& details)
{
    return "Invalid parameter: " + value + "\nDetails: " + details + "\n";
}

template <typename Convert>
void ExpectRefused(Convert convert, const std::string& value, const std::string& details, const char* function)
{
    const Common::Error error = RestTest::ErrorOf([&] { convert(value); });
    EXPECT_EQ(error.Code(), 0x2900002u) << value;
    EXPECT_EQ(RestTest::MessageOf(error), InvalidValue(value, details));
    // ASSERT leaves this helper on a null head, so the next line cannot dereference it.
    ASSERT_NE(error.Head(), nullptr);
    EXPECT_STREQ(error.Head()->tag.function, function);
}

TEST(Converters, ToBool)
{
    for (const char* text : {"true", "True", "1"})
        EXPECT_TRUE(ToBool(text)) << text;
    for (const char* text : {"false", "False", "0"})
        EXPECT_FALSE(ToBool(text)) << text;
    // Nothing is trimmed or parsed as a number: "01" is refused although its value is 1.
    for (const char* text : {"TRUE", "yes", "", " 1", "01"})
        ExpectRefused(ToBool, text, "value must be 'true|True|1' or 'false|False|0'.", "ToBool");
}

TEST(Converters, ToNumber)
{
    // Surrounding spaces are ignored, and hex is read with a 0x prefix or an h suffix: "ffh" is 15
    // * 16 + 15 = 255.
    const std::pair<const char*, uint64_t> accepted[] = {
        {"0", 0}, {"42", 42}, {" 7 ", 7}, {"0x10", 16}, {"ffh", 255}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& [text, number] : accepted)
        EXPECT_EQ(ToNumber(text), number) << text;
    // The last text is UINT64_MAX + 1 and must be refused, not wrap to 0.
    for (const char* text : {"-1", "", "1 2", "12a", "18446744073709551616"})
        ExpectRefused(ToNumber, text, "value must be a positive integer", "ToNumber");
}

TEST(Converters, ToGuid)
{
    const Common::Guid guid = ToGuid("12345678-9abc-4def-0123-456789abcdef");
    EXPECT_EQ(Common::Guid::ToString(guid), "12345678-9ABC-4DEF-0123-456789ABCDEF");
    // braced and space-separated GUID syntax does not read either and must not become the nil GUID
    for (const char* text : {"", "not-a-guid", "12345678", "{12345678-9ABC-4DEF-0123-456789ABCDEF}",
                             "12345678 9ABC 4DEF 0123 456789ABCDEF"})
        ExpectRefused(ToGuid, text, "value must be a GUID", "ToGuid");
}

TEST(Converters, ToSortFunc)
{
    struct Case
    {
        const char* text;
        const char* field;
        bool ascending;
    };
    // The field runs to the last closing parenthesis, so "desc(a(b))" gives "a(b)". An empty field
    // is accepted.
    const Case accepted[] = {
        {"asc(name)", "name", true}, {"desc()", "", false}, {"asc()", "", true}, {"desc(a(b))", "a(b)", false}};
    for (const Case& c : accepted)
    {
        const SortFunc sort = ToSortFunc(c.text);
        EXPECT_EQ(sort.field, c.field);
        EXPECT_EQ(sort.ascending, c.ascending) << c.text;
    }
    for (const char* text : {"asc(name", "ascending", "desc(", "asc(", "ASC(name)", "", "name"})
        ExpectRefused(ToSortFunc, text, "value must be 'asc(field)' or 'desc(field)'", "ToSortFunc");
}

} // namespace
