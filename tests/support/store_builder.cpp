/*
 * Keeps a vault on disk and a store object that reads it, so a test can add data and use it at
 * once. The constructor loads the store and registers the vault; the Add methods write below the
 * vault folder and then refresh the store. The destructor removes the state directory.
 */
#include "support/store_builder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/strings/strings.h"
#include "support/host_process.h"

namespace TestSupport
{

StoreBuilder::StoreBuilder()
    : stateDir_(MakeTempDir()), faults_(std::make_shared<StandIn::FaultFixture>())
{
    // Creates store_, which AddVault below needs.
    Reload();
    StandIn::VaultRecord vault;
    Common::Guid::Generate(vaultId_);
    vault.id = vaultId_;
    vault.folder = VaultFolder();
    vault.settings.name = u"local";
    vault.settings.storageUri = u"local";
    if (store_->AddVault(vault).Failed())
        throw std::runtime_error("cannot register the test vault");
}

StoreBuilder::~StoreBuilder()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(stateDir_, ignored);
}

Common::Guid StoreBuilder::AddArchive(StandIn::ArchiveEntry archive, const std::string& password)
{
    if (archive.info.archiveId == Common::Guid{})
        Common::Guid::Generate(archive.info.archiveId);
    if (!password.empty())
        archive.password = StandIn::MakeVerifier(password, 16);
    StandIn::WriteArchive(VaultFolder(), archive);
    // The archive was written behind the store's back, so the store has to read the vault again.
    store_->RefreshVault(vaultId_);
    return archive.info.archiveId;
}

std::string StoreBuilder::AddBackup(const Common::Guid& archive, StandIn::BackupEntry backup, Common::Guid* id)
{
    if (backup.info.id == Common::Guid{})
        Common::Guid::Generate(backup.info.id);
    // Overwrites whatever archive id the caller left in the entry.
    backup.info.archiveId = archive;
    if (id)
        *id = backup.info.id;
    const std::string content = StandIn::WriteBackup(VaultFolder(), backup);
    store_->RefreshVault(vaultId_);
    return content;
}

void StoreBuilder::WriteFile(const std::string& folder, const std::string& relative, const std::string& content)
{
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void StoreBuilder::Reload()
{
    // The same fault fixture goes into the new store; a pointer taken from Store() earlier still
    // refers to the old one.
    store_ = std::make_shared<StandIn::VaultStore>(stateDir_, std::string(), faults_);
    store_->Load();
}

} // namespace TestSupport
