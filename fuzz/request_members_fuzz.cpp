// Request-body members: a member reads as its text exactly when it is a string (its bytes), null ("") or
// a boolean ("true"/"false"); other members are refused as not convertible, a missing required member and
// a body that is neither object nor null with the required-parameter error, and nothing else escapes.
#include <json/value.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/common/error.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_utils.h"
#include "fuzz_support.h"

namespace
{

// Works out with Expected what a member should read as, then asks the framework for the same
// member in three ways: as optional text, as required text and as a raw JSON value. Run turns each
// text read into an Outcome, so that results and exceptions can be compared with the expectation
// directly. The names tried are three fixed ones and one drawn from the input.
constexpr uint32_t kRequiredParameter = RestApi::kInvalidParameterCode;

// Run reports kMissing for every Common::Error whatever its code, so the callers check the code
// separately.
enum class Outcome
{
    kText,
    kNotText,
    kMissing,
};

// What the rule says a member reads as.
Outcome Expected(const Json::Value& body, const std::string& name, std::string& text)
{
    // This test must come before the lookup, because Json::Value::find accepts only an object or
    // null. A null body counts as an object without members.
    if (!body.isObject() && !body.isNull())
        return Outcome::kMissing;
    const Json::Value* member = body.isNull() ? nullptr : body.find(name.data(), name.data() + name.size());
    if (!member)
        return Outcome::kMissing;
    // Strings, null and booleans read as text; numbers, arrays and objects fall through to
    // kNotText.
    if (member->isString())
        return text = member->asString(), Outcome::kText;
    if (member->isNull())
        return text.clear(), Outcome::kText;
    if (member->isBool())
        return text = member->asBool() ? "true" : "false", Outcome::kText;
    return Outcome::kNotText;
}

template <typename Read>
Outcome Run(Read read, std::string& text, uint32_t& code)
{
    // Text is written only when the read returns, and code only when a Common::Error arrives;
    // otherwise both keep what the caller had in them.
    try
    {
        text = read();
        return Outcome::kText;
    }
    catch (const std::runtime_error& error)
    {
        FUZZ_CHECK(std::strcmp(error.what(), "Type is not convertible to string") == 0);
        return Outcome::kNotText;
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
        return Outcome::kMissing;
    }
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string chosen = data.ConsumeRandomLengthString(16);
    Json::Value body;
    try
    {
        // The list names arrays, strings and integers as well, so that bodies which cannot have
        // members also get to the readers below.
        body = GetJsonBody(data.ConsumeRemainingBytesAsString(), {Json::objectValue, Json::nullValue, Json::arrayValue,
                                                                  Json::stringValue, Json::intValue});
    }
    catch (const Common::Error&)
    {
        return 0;
    }
    for (const std::string& name : {std::string("path"), std::string("root"), std::string("creds_id"), chosen})
    {
        if (name.find('\0') != std::string::npos)
            continue; // the readers take the name as C text
        std::string expected;
        const Outcome outcome = Expected(body, name, expected);

        std::string text;
        uint32_t code = 0;
        const Outcome optional = Run([&] { return GetValue(body, name.c_str(), "fallback"); }, text, code);
        // The fallback stands in only for a member absent from an object or null body. A member
        // that is present as null reads as "", and a body of another type is refused even though a
        // fallback was given.
        if (outcome == Outcome::kMissing && (body.isObject() || body.isNull()))
            FUZZ_CHECK(optional == Outcome::kText && text == "fallback");
        else
            FUZZ_CHECK(optional == outcome && (outcome != Outcome::kText || text == expected));
        FUZZ_CHECK(optional != Outcome::kMissing || code == kRequiredParameter);

        // Text and code are reused from the optional read; that is sound because each is looked at
        // only for the outcome in which Run has just set it.
        const Outcome required = Run([&] { return Get<std::string>(body, name.c_str()); }, text, code);
        FUZZ_CHECK(required == outcome && (outcome != Outcome::kText || text == expected));
        FUZZ_CHECK(required != Outcome::kMissing || code == kRequiredParameter);
        try
        {
            const Json::Value value = Get<Json::Value>(body, name.c_str());
            // A raw read succeeds for a member of any type, including those that are kNotText. The
            // outcome is tested first, so the pointer from find is dereferenced only when the
            // member exists.
            FUZZ_CHECK(outcome != Outcome::kMissing && value == *body.find(name.data(), name.data() + name.size()));
        }
        catch (const Common::Error& error)
        {
            FUZZ_CHECK(outcome == Outcome::kMissing && error.Code() == kRequiredParameter);
        }
    }
    return 0;
}
