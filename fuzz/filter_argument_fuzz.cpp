// The "file_type" readers of both browsing areas: the first "file_type" field of a query (none: "all")
// gives its number by each area's table, and every other value is the invalid-parameter error naming it.
#include <map>
#include <string>

#include "core/common/error.h"
#include "enterprise/rest_api/archive_browsing/browse.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/endpoint_browsing/files_listing.h"
#include "fuzz_support.h"
#include "services/http/host_request.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

template <typename Read>
void Check(Read read, const std::string& value, const std::map<std::string, unsigned>& table)
{
    const auto found = table.find(value);
    try
    {
        const unsigned number = read();
        FUZZ_CHECK(found != table.end() && number == found->second);
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(found == table.end() && error.Code() == RestApi::kInvalidParameterCode);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    StandIn::HostUri uri;
    uri.SetQuery(text);
    std::string value = "all";
    for (const auto& [name, field] : StandIn::ParseQuery(text))
    {
        if (name == "file_type")
        {
            value = field;
            break;
        }
    }
    const Http::UriQuery& query = uri.GetQueryParameters();
    Check([&] { return GetFilterArgument(query); }, value, {{"all", 3}, {"directory", 2}, {"removable", 0}, {"file", 1}});
    Check([&] { return ArchiveBrowsing::GetFilterArgument(query); }, value, {{"all", 3}, {"directory", 2}});
    return 0;
}
