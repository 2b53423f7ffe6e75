#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "services/component_root.h"
#include "services/session_manager.h"
#include "support/store_builder.h"

namespace ArchiveTest
{

// A store builder with one archive, the store's components (and the session manager) and a session of the
// host; AddBackup makes the backup that Open opens in the session.
class BackupFixture : public testing::Test
{
protected:
    BackupFixture()
    {
        StandIn::ArchiveEntry archive;
        archiveId_ = store_.AddArchive(archive);
        StandIn::AddStoreComponents(components_, store_.Store());
        components_.Add(Core::Sessions::kSessionManagerComponentId, manager_);
        Common::Guid::Generate(sessionId_);
        session_ = manager_->CreateSession(Common::MakeLineTag("test", "test", 1), sessionId_);
    }

    // The backup's content folder, to fill.
    std::string AddBackup(const StandIn::BackupEntry& backup = StandIn::BackupEntry{})
    {
        content_ = store_.AddBackup(archiveId_, backup, &backupId_);
        return content_;
    }

    // The backup opened in the session by alice.
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> Open()
    {
        ArchiveBrowsing::AttributeMap attributes;
        return OpenSlice(session_, sessionId_, u"alice", "", "", backupId_, archiveId_, store_.VaultId(),
                         Runtime::ServiceHolder(&components_), attributes);
    }

    TestSupport::StoreBuilder store_;
    StandIn::ComponentRoot components_;
    std::shared_ptr<StandIn::InMemorySessionManager> manager_ = std::make_shared<StandIn::InMemorySessionManager>();
    Common::Guid archiveId_{}, backupId_{}, sessionId_{};
    std::string content_;
    std::shared_ptr<Core::Sessions::Session> session_;
};

} // namespace ArchiveTest
