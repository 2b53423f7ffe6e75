#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "core/common/guid.h"
#include "core/sessions/session.h"
#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/rest_api/archive_browsing/session.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/uri.h"

namespace ArchiveBrowsing
{

// The query's value for the name, or the default.
std::string GetQueryParameter(const Http::UriQuery& query, const char* name, const std::string& defaultValue);
// "asc(field)" or "desc(field)" with the field name, size or lastChange; empty: no sorting.
Sorting GetSorting(const std::string& order);
// "file_type": "all" 3 (the default), "directory" 2.
uint32_t GetFilterArgument(const Http::UriQuery& query);
// "file_mode_exclude_mask" read as hexadecimal the way strtoul reads it; "0x0" by default.
uint64_t GetFileModeExcludeMask(const Http::UriQuery& query);

// The listing task: one page of the folder "item" of the backup, from the listing state the session keeps.
Json::Value FetchListingResult(std::unique_ptr<Http::Request> request, const Json::Value& body,
                               const Common::Guid& sessionId, const Runtime::ServiceHolder& services,
                               std::shared_ptr<Core::Sessions::Session> session);

// The session of the statistics request: the one of that id, else a new one under a new id (sessionId is
// then replaced); the all-zero id always gets a new session.
std::shared_ptr<Core::Sessions::Session> OpenSession(Common::Guid& sessionId, const Runtime::ServiceHolder& services);

} // namespace ArchiveBrowsing
