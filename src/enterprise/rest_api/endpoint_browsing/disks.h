#pragma once

#include <memory>

#include <json/value.h>

#include "disk_management/disk_manager.h"
#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace EndpointBrowsing
{

// A page of the machine's disks.
std::unique_ptr<Http::Response> GetDisks(std::unique_ptr<Http::Request> request,
                                         const Runtime::ServiceHolder& services);
// A page of the volumes of the disk named by the path.
std::unique_ptr<Http::Response> GetVolumes(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services);
// The volume that holds the body's "path".
std::unique_ptr<Http::Response> GetVolumeInfo(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services);

} // namespace EndpointBrowsing

Json::Value ToJson(const DiskManagement::Disk& disk);
// Throws the internal error for a volume without information.
Json::Value ToJson(const DiskManagement::Volume& volume);

// The first volume, in layout order, whose information carries the strid; throws 0x40011 when none does.
const DiskManagement::Volume& GetVolume(const DiskManagement::DiskLayout& layout, const Common::String& strid);
