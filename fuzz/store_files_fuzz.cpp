// The stand-in's store files (vaults.json entries, archive.json, backup.json, password verifiers): a text
// either is refused with std::runtime_error, or reads to a record whose written form reads back to itself.
#include <json/json.h>

#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "services/store/archive_catalogue.h"
#include "services/store/json_file.h"
#include "services/identity/password_verifier.h"
#include "services/store/vault_registry.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

template <typename Read, typename Write>
void CheckRoundTrip(const Json::Value& value, Read read, Write write)
{
    try
    {
        const Json::Value written = write(read(value));
        FUZZ_CHECK(write(read(written)) == written);
    }
    catch (const std::runtime_error&)
    {
        // refused: the documented answer to an unusable file
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = bytes[0] % 4;
    const std::string text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    Json::Value value;
    std::string error;
    if (!StandIn::ParseJsonText(text, value, error))
        return 0;
    switch (kind)
    {
    case 0:
        CheckRoundTrip(value, StandIn::VaultFromJson, StandIn::VaultToJson);
        break;
    case 1:
        CheckRoundTrip(value, StandIn::ArchiveFromJson, StandIn::ArchiveToJson);
        break;
    case 2:
        CheckRoundTrip(value, StandIn::BackupFromJson, StandIn::BackupToJson);
        break;
    default:
        CheckRoundTrip(value, StandIn::VerifierFromJson, StandIn::VerifierToJson);
        break;
    }
    return 0;
}
