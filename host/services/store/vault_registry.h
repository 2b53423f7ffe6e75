#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "location_management/location_manager.h"
#include "services/fault_fixture.h"
#include "services/identity/password_verifier.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

constexpr uint32_t kRegistryWriteFailed = StandInErrorCode(0x154);

// One registered vault.
struct VaultRecord
{
    Common::Guid id{};
    uint32_t storageType = LocationManagement::kStorageTypeLocalFolder;
    std::string folder; // absolute path of the storage folder
    LocationManagement::LocationSettings settings;
    std::map<Common::String, Common::String> attributes;
    // Credentials a caller must present to open the vault's backups: a user and a verifier of its password.
    std::string credentialUser;
    PasswordVerifier credentialVerifier;
};

// The vault registry: one file in the state directory listing every vault, rewritten atomically.
class VaultRegistry
{
public:
    VaultRegistry(std::string stateDir, std::shared_ptr<FaultFixture> faults = NoFaults());

    static std::string FileIn(const std::string& stateDir);
    const std::string& StateDir() const { return stateDir_; }

    // Reads the file; none yet is an empty registry. Throws std::runtime_error, leaving the file untouched,
    // when it cannot be read or holds anything unusable.
    void Load();

    std::vector<VaultRecord> Vaults() const;
    std::optional<VaultRecord> Find(const Common::Guid& id) const;

    // Each change is written before it is seen; a failed write changes nothing and answers kRegistryWriteFailed
    // (or the fault point "registry.write"'s error).
    Common::Error Add(const VaultRecord& vault);
    Common::Error Remove(const std::vector<Common::Guid>& ids);

private:
    Common::Error Write(const std::vector<VaultRecord>& vaults);

    const std::string stateDir_;
    const std::shared_ptr<FaultFixture> faults_;
    mutable std::mutex mutex_;
    std::vector<VaultRecord> vaults_;
};

// The JSON form of a record and back (throws std::runtime_error on an unusable value).
Json::Value VaultToJson(const VaultRecord& vault);
VaultRecord VaultFromJson(const Json::Value& value);

} // namespace StandIn
