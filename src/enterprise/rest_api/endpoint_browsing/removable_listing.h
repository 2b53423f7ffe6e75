#pragma once

#include <memory>
#include <set>

#include <json/value.h>

#include "core/common/string.h"
#include "disk_management/disk_manager.h"
#include "disk_management/path_resolving_service.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"
#include "file/dir.h"

namespace EndpointBrowsing
{

// The listing of the root "removable": one item per mounted removable medium, found through the disks of
// removable or detachable groups matched with the mount points, and through the local root's drives folder;
// gathered at the first fetch (again while none was found), handed out in path order.
class RemovableDriveListing : public ListingState
{
public:
    RemovableDriveListing(DiskManagement::DiskManager* disks, DiskManagement::PathResolvingService* resolver,
                          std::unique_ptr<rio_dir> root, const FilterOptions& filter);

    bool IsExhausted() override;
    Json::Value FetchItems(unsigned limit) override;
    void Shutdown() override {}

    // The mount points of the volumes of groups that hold a removable or detachable disk.
    void FillRemovableMountPoints();
    // The entries of type "removableDrive" of the root's drives folder.
    void FillRemovableRoots();

private:
    DiskManagement::DiskManager* disks_;
    DiskManagement::PathResolvingService* resolver_;
    std::unique_ptr<rio_dir> root_;
    std::set<Common::String> roots_;
    bool positioned_ = false; // the position is "none" until the first fetch
    std::set<Common::String>::const_iterator position_;
};

} // namespace EndpointBrowsing
