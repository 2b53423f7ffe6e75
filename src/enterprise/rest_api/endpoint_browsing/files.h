#pragma once

#include <memory>

#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace EndpointBrowsing
{

// POST P/files/stat: the item of one entry, or {"items"} for an array of entries.
std::unique_ptr<Http::Response> GetStat(std::unique_ptr<Http::Request> request, const Runtime::ServiceHolder& services);
// POST P/files: creates a folder.
std::unique_ptr<Http::Response> CreateFolder(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services);
// PUT P/files: renames an entry of a folder.
std::unique_ptr<Http::Response> Rename(std::unique_ptr<Http::Request> request, const Runtime::ServiceHolder& services);
// DELETE P/files: removes a folder with everything below it.
std::unique_ptr<Http::Response> RemoveDir(std::unique_ptr<Http::Request> request,
                                          const Runtime::ServiceHolder& services);

} // namespace EndpointBrowsing
