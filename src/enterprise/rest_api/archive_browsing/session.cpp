/*
 * Keeps the backup a browsing session has opened, together with the ids of the listing states its
 * requests leave there. Constructing the object opens the root view; saving then hands it to the
 * session under one fixed name, and loading casts it back to its own type. A listing request's id
 * is built from path, filters and order and goes through the cache step, which evicts old states.
 * That id queue changes while requests run, so a mutex guards it.
 */
#include "enterprise/rest_api/archive_browsing/session.h"

#include <algorithm>
#include <cstdio>

#include "ext/include/logging/log.h"

namespace ArchiveBrowsing
{
namespace
{

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/session";

// A root view that failed without saying why.
constexpr uint32_t kNoRootViewCode = 0x25E0019;

} // namespace

const char kSliceObjectName[] = "slice_ptr";

SessionDataSlice::SessionDataSlice(const std::shared_ptr<ArchiveManagement::Slice>& slice,
                                   const Common::Guid& sessionId, const Common::String& userId)
    : slice(slice), sessionId_(sessionId), userId_(userId)
{
    Common::Error error;
    ri_dir* root = nullptr;
    slice->OpenRootDirectory(error, root);
    // Ownership is taken before the error is tested, so a view delivered together with an error is
    // freed when the throw leaves the constructor.
    directory.reset(root);
    // Every listing needs the view: a backup without one is not opened.
    if (error.Failed())
        throw error;
    if (!directory)
        throw Common::Error::CreateWithMessage(kNoRootViewCode, "The backup has no root directory",
                                               Common::MakeLineTag(kSource, "SessionDataSlice", 47));
    // LoadSessionDataSlice relies on this registration: it asks the stored object for exactly this
    // type key.
    RegisterInterface<SessionDataSlice>(this);
}

SessionDataSlice::~SessionDataSlice()
{
    Logging::LogFormat(1, "rest_api", "Destroyed browsing session '%s'",
                       Common::MakeLineTag(kSource, "virtual ArchiveBrowsing::SessionDataSlice::~SessionDataSlice()", 59),
                       Common::Guid::ToString(sessionId_).c_str());
}

// The view and the backup stay until the last request holding this object lets go of it, so a listing
// or a size calculation of a closing session never opens its handle from a released view.
void SessionDataSlice::Shutdown()
{
}

// The lock covers the whole step, including the removal of the evicted state from the session, so
// two requests cannot interleave between the eviction and the append.
void SessionDataSlice::UpdateCache(Core::Sessions::Session& session, const std::string& id)
{
    std::lock_guard<std::mutex> lock(cacheMutex_);
    ArchiveBrowsing::UpdateCache(session, cache_, id);
}

void UpdateCache(Core::Sessions::Session& session, std::deque<std::string>& cache, std::string id)
{
    // Tested before the append, so the queue settles at 101 ids: with 101 held, one leaves and the
    // new one enters.
    if (cache.size() > 100)
    {
        const std::string evicted = cache.front();
        cache.pop_front();
        // The page is not part of an id, so one listing can be queued several times. With A, B, A
        // the first A is dropped but its state stays, because the later A still names it.
        if (std::find(cache.begin(), cache.end(), evicted) == cache.end())
        {
            Logging::LogFormat(1, "rest_api", "Delete Object by Cache:'%s'",
                               Common::MakeLineTag(kSource,
                                                   "void ArchiveBrowsing::UpdateCache(Core::Sessions::Session&, "
                                                   "std::deque<std::__cxx11::basic_string<char> >&, "
                                                   "std::__cxx11::string)",
                                                   33),
                               evicted.c_str());
            (void)session.RemoveObject(evicted);
        }
    }
    cache.push_back(std::move(id));
}

// Path "C:/Docs/", type 3, mask 6, default sorting and filter "*.txt" give
// "C:/Docs/:fileMask=3:modeMask=6:sort=0:order=1:filter=*.txt". Requests that differ in any of
// these parts get separate states.
std::string MakeListingStateId(uint32_t fileType, uint32_t excludeMask, const std::string& path,
                               const Sorting& sorting, const std::string& filter)
{
    // The fixed text and the longest possible numbers stay under 80 characters. Path and filter
    // have no such bound and are therefore joined outside the buffer.
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, ":fileMask=%d:modeMask=%u:sort=%d:order=%d:filter=",
                  static_cast<int>(fileType), excludeMask, static_cast<int>(sorting.field),
                  static_cast<int>(sorting.ascending));
    return path + numbers + filter;
}

std::shared_ptr<SessionDataSlice> LoadSessionDataSlice(const std::shared_ptr<Core::Sessions::Session>& session)
{
    const std::shared_ptr<Core::Sessions::SessionObject> object = session->GetObject(kSliceObjectName);
    auto* data = object ? static_cast<SessionDataSlice*>(object->Cast(Common::TypeKey<SessionDataSlice>())) : nullptr;
    // The returned pointer shares ownership with the session object while pointing at the cast
    // type, so the backup stays alive for the request even if the session drops it.
    return data ? std::shared_ptr<SessionDataSlice>(object, data) : nullptr;
}

void SaveSessionDataSlice(std::unique_ptr<SessionDataSlice> data,
                          const std::shared_ptr<Core::Sessions::Session>& session)
{
    (void)session->AddObject(kSliceObjectName, std::move(data));
}

} // namespace ArchiveBrowsing
