// JSON bodies: a body either reads or is refused with the body error (or, for a zero byte or malformed
// UTF-8 in a text, the invalid-parameter error); what reads, written and read
// again, is the same value, and writing is stable. The UTF-8 check agrees with a plain decoder.
#include <json/reader.h>
#include <json/value.h>

#include "core/common/error.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "fuzz_support.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

const RestApi::JsonTypeSet kEveryType = {Json::nullValue,   Json::intValue,    Json::uintValue,
                                          Json::realValue,   Json::stringValue, Json::booleanValue,
                                          Json::arrayValue,  Json::objectValue};

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none; the code point in `out`.
size_t ReferenceUtf8(const unsigned char* at, const unsigned char* end, uint32_t& out, bool surrogates = false)
{
    const unsigned char lead = at[0];
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || static_cast<size_t>(end - at) < length)
        return 0;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (at[i] & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (!surrogates && code >= 0xD800 && code <= 0xDFFF))
        return 0;
    out = code;
    return length;
}

bool IsUtf8(const std::string& text, bool surrogates = false)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    uint32_t code = 0;
    while (at < end)
    {
        const size_t length = ReferenceUtf8(at, end, code, surrogates);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

bool AllTextIsUtf8(const Json::Value& value)
{
    if (value.isString())
        return IsUtf8(value.asString());
    if (value.isArray() || value.isObject())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if ((value.isObject() && !IsUtf8(it.name())) || !AllTextIsUtf8(*it))
                return false;
        }
    }
    return true;
}

// The form a body's every text must have to be read: no zero byte, each sequence shortest-form UTF-8
// (encoded surrogates pass, as they do through the add-on's decoder).
bool IsRequestText(const std::string& text)
{
    return text.find('\0') == std::string::npos && IsUtf8(text, true);
}

bool AllTextIsRequestText(const Json::Value& value)
{
    if (value.isString())
        return IsRequestText(value.asString());
    if (value.isArray() || value.isObject())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if ((value.isObject() && !IsRequestText(it.name())) || !AllTextIsRequestText(*it))
                return false;
        }
    }
    return true;
}

void CheckUtf8Decoder(const std::string& bytes)
{
    const char* position = bytes.data();
    const char* end = position + bytes.size();
    while (position < end)
    {
        uint32_t expected = 0;
        const size_t length =
            ReferenceUtf8(reinterpret_cast<const unsigned char*>(position), reinterpret_cast<const unsigned char*>(end), expected);
        const char* before = position;
        uint32_t code = 0xFFFFFFFF;
        const int result = Json::validateUtf8Next(position, end, code);
        FUZZ_CHECK((result == Json::kUtf8Valid) == (length != 0));
        if (length == 0)
        {
            FUZZ_CHECK(position == before && code == 0xFFFFFFFF);
            ++position;
            continue;
        }
        FUZZ_CHECK(position == before + length && code == expected);
    }
}

Json::Value Read(const std::string& text)
{
    return GetJsonBody(text, kEveryType);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    CheckUtf8Decoder(text);

    Json::Value body;
    try
    {
        body = Read(text);
    }
    catch (const Common::Error& error)
    {
        if (error.Code() == RestApi::kInvalidParameterCode)
        {
            // Refused for its text only: the body itself reads, and some text of it is not request text.
            Json::Value plain;
            FUZZ_CHECK(Json::Reader().parse(text, plain) && !AllTextIsRequestText(plain));
            return 0;
        }
        FUZZ_CHECK(error.Code() == RestApi::kBadRequestBodyCode);
        return 0;
    }
    FUZZ_CHECK(AllTextIsRequestText(body));
    const std::string written = RestApi::WriteJson(body);
    FUZZ_CHECK(!written.empty() && written.back() == '\n' && IsUtf8(written));
    Json::Value again;
    try
    {
        again = Read(written);
    }
    catch (const Common::Error&)
    {
        FUZZ_CHECK(!"what the writer wrote does not read");
    }
    // Invalid UTF-8 is written as one escape per byte, so only valid text comes back byte for byte.
    if (AllTextIsUtf8(body))
        FUZZ_CHECK(again == body);
    FUZZ_CHECK(RestApi::WriteJson(Read(RestApi::WriteJson(again))) == RestApi::WriteJson(again));
    RestApi::WriteStyledJson(body);
    return 0;
}
