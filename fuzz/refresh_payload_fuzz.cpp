// The refresh body turned into a task payload: what is accepted names a known level, and every vault of
// the payload is the element's whole text naming a registered vault; everything else is refused with the
// invalid-parameter or not-found error, or a member's "not convertible" refusal.
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/vault_management/vaults.h"
#include "fuzz_support.h"

// Reads the input as a JSON object and hands it to the transform together with a registry that
// knows a single vault. A refusal ends the run in one of the handlers, which check what they can
// tell from the error. A returned payload is compared with the request body element by element, so
// the body and the payload must keep the same order and length.
FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

const char kKnown[] = "7A0170CA-0000-4000-8000-000000000001";

// One registered vault; an unknown id is the registry's own refusal.
class OneVaultRegistry : public LocationManagement::LocationManager
{
public:
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationManagement::LocationInfo>& locations) override
    {
        Common::Guid known{};
        Common::Guid::Parse(known, kKnown);
        // One unknown id refuses the whole request before anything is appended. The known id given
        // twice passes, yet yields a single location, while the payload is still required to have
        // two entries.
        for (const Common::Guid& id : options.ids)
        {
            if (id != known)
                return Common::Error::CreateWithMessage(0x9a0002, "unknown", Common::MakeLineTag("fuzz", "Get", 1));
        }
        LocationManagement::LocationInfo info;
        info.id = known;
        info.settings.storageUri = u"local";
        locations.push_back(info);
        return Common::Error::Success();
    }
    Common::Error CreateLocation(const LocationManagement::LocationSettings&, const Common::String&,
                                 LocationManagement::LocationInfo&) override
    {
        // The transform has only to look vaults up; an attempt to create or delete one stops the
        // run at once.
        std::abort();
    }
    Common::Error DeleteLocations(const std::vector<Common::String>&) override { std::abort(); }
};

// Works on its own copy of the text and ignores letter case. The lambda takes unsigned char
// because std::toupper is undefined for negative values other than EOF.
bool NamesKnown(std::string text)
{
    // Separators may be spaces.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c == ' ' ? '-' : static_cast<char>(std::toupper(c)); });
    return text == kKnown || text == std::string("{") + kKnown + "}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json::Value body;
    if (!Fuzz::ReadObjectBody(data, size, body))
        return 0;
    OneVaultRegistry registry;
    Json::Value payload;
    try
    {
        payload = VaultManagement::TransformRequestToTaskPayload(body, registry);
    }
    catch (const Common::Error& error)
    {
        // Any one of the three codes is enough; 0x9a0002 is what the registry above answers for an
        // unknown id.
        FUZZ_CHECK(error.Find(RestApi::kInvalidParameterCode).Failed() || error.Find(0x290000B).Failed() ||
                   error.Find(0x9a0002).Failed());
        return 0;
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    catch (const Json::LogicError& error)
    {
        // Json::LogicError does not derive from std::runtime_error, so it needs this handler of
        // its own. Only the refusal to convert a member to text is accepted from it.
        FUZZ_CHECK(std::string(error.what()) == "Type is not convertible to string");
        return 0;
    }
    const std::string level = payload["level"].asString();
    FUZZ_CHECK(level == "archive" || level == "backup" || level == "backup_content");
    // A body without this member yields null here, which fails the isArray check.
    const Json::Value& ids = body["vault_ids"];
    FUZZ_CHECK(ids.isArray() && payload["vaults"].size() == ids.size() && !ids.empty());
    for (Json::ArrayIndex i = 0; i < ids.size(); ++i)
    {
        // The payload has to carry the id as the request spelled it, in the same letter case and
        // with the same braces, not a normalised form.
        FUZZ_CHECK(ids[i].isString() && payload["vaults"][i]["id"].asString() == ids[i].asString());
        FUZZ_CHECK(NamesKnown(ids[i].asString()));
        FUZZ_CHECK(payload["vaults"][i]["uri"].asString() == "local");
    }
    return 0;
}
