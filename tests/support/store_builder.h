#pragma once

#include <memory>
#include <string>

#include "services/store/archive_catalogue.h"
#include "services/fault_fixture.h"
#include "services/store/vault_store.h"

namespace TestSupport
{

// A vault store in a temporary state directory (removed at the end), with one local vault, a fault
// fixture, and helpers that write archives, backups and their trees. Verifiers use few iterations.
class StoreBuilder
{
public:
    StoreBuilder();
    ~StoreBuilder();
    StoreBuilder(const StoreBuilder&) = delete;
    StoreBuilder& operator=(const StoreBuilder&) = delete;

    const std::string& StateDir() const { return stateDir_; }
    const Common::Guid& VaultId() const { return vaultId_; }
    std::string VaultFolder() const { return stateDir_ + "/vaults/local"; }
    const std::shared_ptr<StandIn::FaultFixture>& Faults() const { return faults_; }
    const std::shared_ptr<StandIn::VaultStore>& Store() const { return store_; }

    // An archive of the vault (ids left nil are made); "password" non-empty adds its verifier.
    Common::Guid AddArchive(StandIn::ArchiveEntry archive, const std::string& password = std::string());
    // A backup of an archive; returns the content folder to fill.
    std::string AddBackup(const Common::Guid& archive, StandIn::BackupEntry backup, Common::Guid* id = nullptr);
    // Writes a file (creating its folders) with that content below a folder.
    static void WriteFile(const std::string& folder, const std::string& relative, const std::string& content);

    // A new store over the same state directory, as after a restart.
    void Reload();

private:
    std::string stateDir_;
    Common::Guid vaultId_{};
    std::shared_ptr<StandIn::FaultFixture> faults_;
    std::shared_ptr<StandIn::VaultStore> store_;
};

} // namespace TestSupport
