// The statistics body: the backup's ids and the credential ids read exactly from their members' whole
// texts (a GUID text of 36 characters, or 38 with braces); anything else is the invalid-parameter error
// naming the member, or the member's "not convertible" refusal.
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/common/http_format.h"
#include "fuzz_support.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

std::string Upper(std::string text)
{
    // Separators may be spaces.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c == ' ' ? '-' : static_cast<char>(std::toupper(c)); });
    return text;
}

// The whole member text names the GUID: no byte of it is left out.
bool NamesWhole(const std::string& text, const Common::Guid& id)
{
    const std::string shown = Common::Guid::ToString(id);
    const std::string upper = Upper(text);
    return upper == shown || upper == "{" + shown + "}";
}

template <typename Read>
void Check(Read read, const char* key)
{
    try
    {
        read();
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == RestApi::kInvalidParameterCode);
        FUZZ_CHECK(Strings::ConvertToUtf8(error.Message()).find(key) != std::string::npos);
    }
    catch (const std::runtime_error&)
    {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json::Value body;
    if (!Fuzz::ReadObjectBody(data, size, body))
        return 0;
    for (const char* key : {"vault_id", "archive_id", "backup_id"})
    {
        Check(
            [&] {
                const Common::Guid id = AsGuid(body, key);
                if (id != Common::Guid{})
                    FUZZ_CHECK(body[key].isString() && NamesWhole(body[key].asString(), id));
            },
            key);
    }
    for (const char* key : {"vault_cred_id", "archive_cred_id"})
    {
        Check(
            [&] {
                const std::string id = AsOptCredId(body, key);
                FUZZ_CHECK(body.isMember(key) || id.empty());
                if (body.isMember(key) && body[key].isString())
                    FUZZ_CHECK(id == body[key].asString());
            },
            key);
    }
    return 0;
}
