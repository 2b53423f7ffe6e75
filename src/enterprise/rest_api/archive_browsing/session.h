#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "archive_management/archive_manager.h"
#include "core/common/guid.h"
#include "core/common/string.h"
#include "core/sessions/session.h"
#include "core/sessions/session_object.h"
#include "file/dir.h"

namespace ArchiveBrowsing
{

// A backup's attributes: UTF-8 name to UTF-16 value.
using AttributeMap = std::map<std::string, Common::String>;

// The order of a listing: field 0 none, 1 name, 2 size, 3 lastChange.
struct Sorting
{
    uint32_t field = 0;
    uint8_t ascending = 1;
};

// Name of the opened backup in its browsing session.
extern const char kSliceObjectName[];

// The backup a browsing session has opened, its root view, its owner and the ids of the listing
// states its requests saved in the session.
class SessionDataSlice : public Core::Sessions::SessionObject
{
public:
    // Opens the backup's root view; a failure there is thrown and nothing is made.
    SessionDataSlice(const std::shared_ptr<ArchiveManagement::Slice>& slice, const Common::Guid& sessionId,
                     const Common::String& userId);
    ~SessionDataSlice() override;

    void Shutdown() override;

    const Common::String& GetUserId() const { return userId_; }

    // Records a listing request's state id; may remove the state of the oldest id from the session.
    void UpdateCache(Core::Sessions::Session& session, const std::string& id);

    // The root view of the backup; listings and size calculations open their own handles from it.
    std::unique_ptr<ri_dir> directory;
    std::shared_ptr<ArchiveManagement::Slice> slice;
    // The attributes of the opened backup, set before the object is stored and never changed after.
    AttributeMap attributes;

private:
    Common::Guid sessionId_;
    std::deque<std::string> cache_;
    std::mutex cacheMutex_;
    Common::String userId_;
};

// The cache step: with more than 100 ids the oldest is dropped, and its state removed from the session
// unless a later request still names it; then the new id is appended. The caller holds the lock.
void UpdateCache(Core::Sessions::Session& session, std::deque<std::string>& cache, std::string id);

// The name of a listing state in the session: path, filters and order; not the page.
std::string MakeListingStateId(uint32_t fileType, uint32_t excludeMask, const std::string& path,
                               const Sorting& sorting, const std::string& filter);

// The session's opened backup, or null.
std::shared_ptr<SessionDataSlice> LoadSessionDataSlice(const std::shared_ptr<Core::Sessions::Session>& session);

// Hands the object to the session; one the session refuses is destroyed.
void SaveSessionDataSlice(std::unique_ptr<SessionDataSlice> data,
                          const std::shared_ptr<Core::Sessions::Session>& session);

} // namespace ArchiveBrowsing
