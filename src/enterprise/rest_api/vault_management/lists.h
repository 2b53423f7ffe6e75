#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive_management/archive_records.h"
#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"
#include "ext/include/http/utility/uri.h"

namespace VaultManagement
{

// The query of the archive lists.
class ArchiveQuery : public Http::QueryParametersBase
{
public:
    void OnField(const std::string& name, const std::string& value) override;

    ArchiveManagement::ArchiveQueryParameters parameters;
    std::vector<Common::String> names;
    bool embedVault = false;
    bool showDeleted = false;
};

// The query of the backup lists, written straight into the catalogue's record.
class SliceQuery : public Http::QueryParametersBase, public ArchiveManagement::SliceSelectionParameters
{
public:
    void OnField(const std::string& name, const std::string& value) override;
};

// The archive list of one vault, or of every vault for the nil id.
std::unique_ptr<Http::Response> ListArchives(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services, const Common::Guid& vaultId);

// Whether the backup names the user in its "user-profile-list".
bool BackupNamesUser(const ArchiveManagement::SliceInfo& backup, const std::string& userId);

} // namespace VaultManagement

namespace VaultManagement
{

// The query of the archive deletions.
class DeleteArchivesQuery : public Http::UriFieldVisitor
{
public:
    void OnField(const std::string& name, const std::string& value) override;

    ArchiveManagement::ArchiveQueryParameters archives;
    std::string locationCredentialsId;
};

} // namespace VaultManagement

namespace VaultManagement
{

// The query of the backup deletion.
class DeleteBackupsQuery : public Http::QueryParametersBase
{
public:
    void OnField(const std::string& name, const std::string& value) override;

    std::vector<Common::Guid> backupIds;
    Common::Guid archiveId{};
    Common::Guid vaultId{};
};

} // namespace VaultManagement
