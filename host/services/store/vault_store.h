#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive_management/archive_manager.h"
#include "core/common/dynamic_caster.h"
#include "location_management/location_manager.h"
#include "services/store/archive_catalogue.h"
#include "services/fault_fixture.h"
#include "services/store/vault_registry.h"

namespace StandIn
{

class ComponentRoot;

constexpr uint32_t kLocationNotFound = 0x9a0002;
constexpr uint32_t kLocationExists = 0x9a0010;
constexpr uint32_t kPasswordRequired = 0x4002F;

// The stand-in's vaults: the registry, the archive catalogue over the vaults' folders, and opening backups.
// Everything is safe to call from several threads at once.
class VaultStore
{
public:
    // vaultRoot empty: <stateDir>/vaults.
    VaultStore(const std::string& stateDir, const std::string& vaultRoot = std::string(),
               std::shared_ptr<FaultFixture> faults = NoFaults());

    // Reads the registry and indexes every vault. Throws std::runtime_error, touching nothing, when the
    // registry cannot be read; a vault folder that cannot be read is indexed empty and logged.
    void Load();

    VaultRegistry& Registry() { return registry_; }
    ArchiveCatalogue& Catalogue() { return catalogue_; }
    const std::string& VaultRoot() const { return vaultRoot_; }
    const std::shared_ptr<FaultFixture>& Faults() const { return faults_; }

    // Registers a vault as given, creating its folder, and indexes it.
    Common::Error AddVault(const VaultRecord& vault);

    // Re-reads the vault's folder and replaces its index in one step; on failure the old index stays.
    Common::Error RefreshVault(const Common::Guid& id);

    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationManagement::LocationInfo>& locations) const;
    Common::Error CreateLocation(const LocationManagement::LocationSettings& settings,
                                 LocationManagement::LocationInfo& location);
    Common::Error DeleteLocations(const std::vector<Common::String>& uris);

    void Open(Common::Error& error, const ArchiveManagement::SliceInfo& slice, const Common::String& archivePassword,
              const ArchiveManagement::Credentials& vaultCredentials,
              std::unique_ptr<ArchiveManagement::Slice>& opened) const;

    LocationManagement::LocationInfo Describe(const VaultRecord& vault, bool withStats) const;

private:
    VaultRegistry registry_;
    ArchiveCatalogue catalogue_;
    const std::string vaultRoot_;
    const std::shared_ptr<FaultFixture> faults_;
    std::mutex createMutex_;
};

// Component 154 over the store.
class StoreLocationManager : public LocationManagement::LocationManager, public Common::DynamicCasterImpl
{
public:
    explicit StoreLocationManager(std::shared_ptr<VaultStore> store);
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationManagement::LocationInfo>& locations) override;
    Common::Error CreateLocation(const LocationManagement::LocationSettings& settings, const Common::String& text,
                                 LocationManagement::LocationInfo& location) override;
    Common::Error DeleteLocations(const std::vector<Common::String>& uris) override;

private:
    const std::shared_ptr<VaultStore> store_;
};

// Component 365 over the store: the catalogue and the archive browser.
class StoreArchiveComponent : public ArchiveManagement::CacheManager,
                              public ArchiveManagement::ArchiveBrowser,
                              public Common::DynamicCasterImpl
{
public:
    explicit StoreArchiveComponent(std::shared_ptr<VaultStore> store);
    std::vector<ArchiveManagement::ArchiveInfo> GetArchives(
        const Common::String& text, const ArchiveManagement::ArchiveQueryParameters& query) override;
    std::vector<ArchiveManagement::ArchiveInfo> ListArchives(
        const Common::String& text, const std::vector<Common::String>& names,
        const ArchiveManagement::ArchiveQueryParameters& query) override;
    std::vector<ArchiveManagement::SliceInfo> GetSlices(
        const ArchiveManagement::SliceSelectionParameters& query) override;
    void Open(Common::Error& error, const ArchiveManagement::SliceInfo& slice, const Common::String& archivePassword,
              const ArchiveManagement::Credentials& vaultCredentials,
              std::unique_ptr<ArchiveManagement::Slice>& opened) override;

private:
    const std::shared_ptr<VaultStore> store_;
};

// Adds components 154 and 365 over the store.
void AddStoreComponents(ComponentRoot& components, const std::shared_ptr<VaultStore>& store);

} // namespace StandIn
