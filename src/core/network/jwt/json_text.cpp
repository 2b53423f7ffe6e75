/*
 * Turns JSON values into UTF-16 text for the claims reader. ReadBytes settles which types count as
 * text, and the ReadText that takes bytes checks and converts them. The functions that take a
 * value go through both, so each text meets the same rules.
 */
#include "core/network/jwt/json_text.h"

#include "core/network/jwt/errors.h"
#include "core/strings/strings.h"

namespace Network
{
namespace JWT
{

std::string ReadBytes(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::nullValue:
        return std::string();
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::stringValue:
        return value.asString();
    default:
        // Numbers, arrays and objects end here; FillPayload catches the exception and reports it
        // as the invalid-token error.
        Json::throwLogicError("Type is not convertible to string");
    }
}

Common::String ReadText(const Json::Value& value)
{
    return ReadText(ReadBytes(value));
}

Common::String ReadText(const std::string& bytes)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag("core/network/jwt/api", "Do", 200);
    Common::String text;
    // A zero byte would end the text early: "alice\0x" must never read as "alice".
    if (!Strings::IsWellFormedText(bytes) || !Strings::Utf8ToUtf16(text, bytes.data(), bytes.size()))
        ThrowLocalised(kInvalidToken, kMsgInvalidToken, kTag);
    return text;
}

std::vector<Common::String> ReadTexts(const Json::Value& value)
{
    std::vector<Common::String> texts;
    if (!value.isArray() && !value.isObject())
    {
        texts.push_back(ReadText(value));
        return texts;
    }
    // A null element is kept, as an empty text.
    for (const Json::Value& element : value)
        texts.push_back(ReadText(element));
    return texts;
}

} // namespace JWT
} // namespace Network
