#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "core/common/guid.h"
#include "services/stand_in_facility.h"
#include "services/task_service.h"
#include "services/vault_store.h"

namespace Runtime
{
class ServiceRoot;
}

namespace StandIn
{

constexpr uint32_t kTaskWorkFailed = StandInErrorCode(0x719);

// A GUID text of a task payload, lower or upper case, braced or not, read whole; false when it is none.
bool ReadPayloadId(const Json::Value& value, Common::Guid& id);

// Where a vault's deletions go before their trees are removed; no listing reads it.
std::string TrashFolder(const std::string& vaultFolder);

// Removes what interrupted deletions left in every vault's trash, and the half-made backups
// (archives/<id>/backups/.incoming-<id>) an interrupted addon-vault left.
void SweepTrash(VaultStore& store);

// The workers "delete_archives", "delete_backups" and "refresh_vault" over the store. Stored credentials
// (component 728) are looked up in the components when a task names them. Fault points "delete.rename",
// "delete.remove" (subject: the removed path, index: its number in the tree) and "refresh.scan" (subject:
// the vault id).
void AddVaultWorkers(TaskService& tasks, const std::shared_ptr<VaultStore>& store,
                     Runtime::ServiceRoot* components = nullptr);

} // namespace StandIn
