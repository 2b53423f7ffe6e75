// Ids of a task payload: a text reads as an id exactly when the whole of it (braces aside) is a GUID
// text of 36 characters, and the id is the one it spells in either letter case.
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/common/guid.h"
#include "fuzz_support.h"
#include "services/vault_workers.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool separator = i == 8 || i == 13 || i == 18 || i == 23;
        if (separator ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text = bytes;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    Common::Guid id{};
    const bool read = StandIn::ReadPayloadId(Json::Value(bytes), id);
    FUZZ_CHECK(read == IsGuidText(text));
    if (read)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        FUZZ_CHECK(Common::Guid::ToString(id) == text);
    }
    FUZZ_CHECK(!StandIn::ReadPayloadId(Json::Value(5), id) && !StandIn::ReadPayloadId(Json::Value(), id));
    return 0;
}
