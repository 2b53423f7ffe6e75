/*
 * Keeps the saved listings of a session within a bound, by order of use. Of finds the index among
 * the session's own objects or adds one; Touch then moves an id to the recent end of a list and
 * drops the one at the other end once the bound is passed. A map from id to list position spares a
 * search, so list and map must change together under the mutex.
 */
#include "enterprise/rest_api/endpoint_browsing/listing_index.h"

#include "core/common/dynamic_caster.h"
#include "ext/include/logging/log.h"

namespace EndpointBrowsing
{

const char kListingIndexName[] = "listing_index";

namespace
{

std::shared_ptr<ListingIndex> Find(Core::Sessions::Session& session)
{
    const std::shared_ptr<Core::Sessions::SessionObject> object = session.GetObject(kListingIndexName);
    auto* index = object ? static_cast<ListingIndex*>(object->Cast(Common::TypeKey<ListingIndex>())) : nullptr;
    // Shares ownership with the session object, so the index stays alive for a caller even if the
    // session drops it meanwhile.
    return index ? std::shared_ptr<ListingIndex>(object, index) : nullptr;
}

} // namespace

ListingIndex::ListingIndex()
{
    RegisterInterface<ListingIndex>(this);
}

std::shared_ptr<ListingIndex> ListingIndex::Of(Core::Sessions::Session& session)
{
    if (std::shared_ptr<ListingIndex> index = Find(session))
        return index;
    // Of two first requests the session keeps one index; a closed session keeps none and its listings go
    // with it, so an index of no session serves.
    (void)session.AddObject(kListingIndexName, std::make_unique<ListingIndex>());
    if (std::shared_ptr<ListingIndex> index = Find(session))
        return index;
    return std::make_shared<ListingIndex>();
}

void ListingIndex::Touch(Core::Sessions::Session& session, const StateID& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = places_.find(id);
    if (found != places_.end())
        order_.splice(order_.end(), order_, found->second);
    else
        places_.emplace(id, order_.insert(order_.end(), id));
    if (order_.size() <= kMaxListings)
        return;
    // Copied because pop_front destroys the element. One eviction is enough, as a call adds at
    // most one id: a 101st entry brings the list back to 100.
    const StateID evicted = order_.front();
    order_.pop_front();
    places_.erase(evicted);
    Logging::LogFormat(1, "rest_api", "Evicted listing state='%s'",
                       Common::MakeLineTag("enterprise/rest_api/endpoint_browsing/listing_index", "Touch", 50),
                       evicted.c_str());
    (void)session.RemoveObject(evicted);
}

} // namespace EndpointBrowsing
