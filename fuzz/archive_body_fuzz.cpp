// Archive-browsing self-service rule: a path is accepted exactly when it is the caller's home folder or lies
// below it (at a separator) without a ".." component; the home folder is the one the backup records for
// the caller among other profiles. An optional GUID member reads as the required one, or its default.
#include <json/value.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "fuzz_support.h"

namespace
{

std::string ConsumePath(FuzzedDataProvider& data)
{
    static const char kUnits[] = {'a', 'b', '/', '\\', '.', '.', 'C', ':'};
    std::string text;
    for (char c : data.ConsumeRandomLengthString(14))
        text.push_back(kUnits[static_cast<uint8_t>(c) % 8]);
    return text;
}

bool ReferenceAccepts(const std::string& home, const std::string& path)
{
    if (home.empty() || path.compare(0, home.size(), home) != 0)
        return false;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() > home.size() && !separator(home.back()) && !separator(path[home.size()]))
        return false;
    std::string component;
    for (size_t i = 0; i <= path.size(); ++i)
    {
        if (i == path.size() || separator(path[i]))
        {
            if (component == "..")
                return false;
            component.clear();
        }
        else
            component += path[i];
    }
    return true;
}

bool Accepts(const std::string& path, const std::string& userId, const ArchiveBrowsing::AttributeMap& attributes)
{
    try
    {
        CheckSelfServicePath(path, userId, attributes);
        return true;
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == RestApi::kInvalidParameterCode);
        return false;
    }
}

// Runs a member reader: 1 read, 0 refused as invalid, -1 not convertible to text.
template <typename Read>
int Outcome(Read read)
{
    try
    {
        read();
        return 1;
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == RestApi::kInvalidParameterCode);
        return 0;
    }
    catch (const std::runtime_error& error)
    {
        FUZZ_CHECK(std::strcmp(error.what(), "Type is not convertible to string") == 0);
        return -1;
    }
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    std::string userId; // user ids are text
    for (char c : data.ConsumeRandomLengthString(8))
        userId.push_back(static_cast<char>('a' + static_cast<uint8_t>(c) % 26));
    const std::string home = ConsumePath(data);
    const std::string path = data.ConsumeBool() ? home + ConsumePath(data) : ConsumePath(data);

    Json::Value profiles(Json::arrayValue);
    Json::Value other;
    other["UserID"] = userId + "x";
    other["HomeDir"] = "/elsewhere";
    profiles.append(other);
    Json::Value mine;
    mine["UserID"] = userId;
    mine["HomeDir"] = home;
    profiles.append(mine);
    const ArchiveBrowsing::AttributeMap attributes = {
        {"user-profile-list", Strings::StringFromUtf8(RestApi::WriteJson(profiles).c_str())}};
    if (Strings::ConvertToUtf8(attributes.at("user-profile-list")) == RestApi::WriteJson(profiles))
    {
        FUZZ_CHECK(GetUserHomeDirectory(userId, attributes) == home);
        FUZZ_CHECK(Accepts(path, userId, attributes) == ReferenceAccepts(home, path));
    }

    Json::Value body;
    try
    {
        body = GetJsonBody(data.ConsumeRemainingBytesAsString(), {Json::objectValue});
    }
    catch (const Common::Error&)
    {
        return 0;
    }
    // (The members' own reading is archive_request's; here only the optional form's default.)
    const Common::Guid fallback{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    for (const char* key : {"backup_id", "archive_id", "vault_id"})
    {
        Common::Guid id{};
        const int read = Outcome([&] { id = AsGuid(body, key); });
        Common::Guid optional{};
        const int readOptional = Outcome([&] { optional = AsOptGuid(body, key, fallback); });
        FUZZ_CHECK(body.isMember(key) ? readOptional == read && (read != 1 || optional == id)
                                      : readOptional == 1 && optional == fallback);
    }
    return 0;
}
