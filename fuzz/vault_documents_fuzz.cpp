// Vault-management documents read from outside: the create-vault "config" reader fills the settings or
// refuses with the invalid-parameter error (or the JSON library's "not convertible" for a non-text type),
// never anything else; the self-service filter lets a backup pass only
// for a non-empty uid written in its "user-profile-list" (a "UserID" that is no text is not convertible).
#include <json/reader.h>
#include <json/value.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/common/error.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "fuzz_support.h"

namespace
{

void CheckConfig(const Json::Value& config)
{
    LocationManagement::LocationSettings settings;
    try
    {
        config >> settings;
        FUZZ_CHECK(config.isObject() && config["name"].isString());
        FUZZ_CHECK(settings.version.HasValue() && settings.version.value == 3);
        FUZZ_CHECK(!settings.storageUri.empty());
        FUZZ_CHECK(settings.encryption <= 4);
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == RestApi::kInvalidParameterCode);
    }
    catch (const std::exception& error)
    {
        FUZZ_CHECK(std::strcmp(error.what(), "Type is not convertible to string") == 0);
    }
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);

    Json::Value config;
    if (Json::Reader().parse(text, config, false))
        CheckConfig(config);

    ArchiveManagement::SliceInfo backup;
    backup.attributes["user-profile-list"] = Strings::StringFromUtf8(text.c_str());
    const std::string uid = text.size() > 3 ? text.substr(text.size() - 3) : text;
    try
    {
        if (VaultManagement::BackupNamesUser(backup, uid))
            FUZZ_CHECK(!uid.empty() && text.find(uid) != std::string::npos);
    }
    catch (const std::exception& error)
    {
        // A "UserID" that is a number, array or object is the JSON library's conversion failure.
        FUZZ_CHECK(std::strcmp(error.what(), "Type is not convertible to string") == 0);
    }
    return 0;
}
