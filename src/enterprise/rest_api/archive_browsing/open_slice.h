#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "archive_management/archive_manager.h"
#include "core/common/guid.h"
#include "core/common/string.h"
#include "core/sessions/session.h"
#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/rest_api/archive_browsing/session.h"

// Readers of the backup identification in a request body (a JSON object). Members are read as text
// (RestApi::MemberText); a GUID text that passes the syntax check but does not read is the zero GUID.
Common::Guid AsGuid(const Json::Value& body, const char* key);
Common::Guid AsOptGuid(const Json::Value& body, const char* key, const Common::Guid& defaultValue);
// The credential id as given, empty when the body has no such member.
std::string AsOptCredId(const Json::Value& body, const char* key);

ArchiveManagement::CacheManager& GetCacheManager(const Runtime::ServiceHolder& services);

// Opens the backup with the archive password and the vault credentials; the browser's error is thrown.
std::unique_ptr<ArchiveManagement::Slice> OpenArchiveSlice(const Runtime::ServiceHolder& services,
                                                           const ArchiveManagement::SliceInfo& info,
                                                           const Common::String& archivePassword,
                                                           const ArchiveManagement::Credentials& vaultCredentials);

// The catalogue's record of the backup; 0x290000b when there is none.
ArchiveManagement::SliceInfo GetSliceInfo(const Runtime::ServiceHolder& services, const Common::Guid& backupId,
                                          const Common::Guid& archiveId, const Common::Guid& vaultId);

// The type of the archive; 0x290000b when the catalogue has no such archive.
ArchiveManagement::ArchiveType GetArchiveType(const Runtime::ServiceHolder& services, const Common::Guid& archiveId,
                                              const Common::Guid& vaultId);

// The session's opened backup, opened now when the session has none, after the owner check; attributes
// receives the attributes of that backup.
std::shared_ptr<ArchiveBrowsing::SessionDataSlice> OpenSlice(
    const std::shared_ptr<Core::Sessions::Session>& session, const Common::Guid& sessionId,
    const Common::String& userId, const std::string& archiveCredId, const std::string& vaultCredId,
    const Common::Guid& backupId, const Common::Guid& archiveId, const Common::Guid& vaultId,
    const Runtime::ServiceHolder& services, ArchiveBrowsing::AttributeMap& attributes);

// The home folder that the backup records for the user ("user-profile-list"), empty when unknown.
std::string GetUserHomeDirectory(const std::string& userId, const ArchiveBrowsing::AttributeMap& attributes);

// A self-service caller lists only inside its home folder: throws the invalid-parameter error for "path"
// otherwise, and for any path with a ".." component.
void CheckSelfServicePath(const std::string& path, const std::string& userId,
                          const ArchiveBrowsing::AttributeMap& attributes);
