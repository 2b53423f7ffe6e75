#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/sessions/session.h"
#include "core/sessions/session_object.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"

namespace EndpointBrowsing
{

// The listing states saved in a session, the least recently used first. Beyond the bound the least recently
// used state is removed from the session; it is destroyed, and lets go of its descriptors, once no request
// pages it any more. A cursor to it then finds no state.
class ListingIndex : public Core::Sessions::SessionObject
{
public:
    static constexpr std::size_t kMaxListings = 100;

    ListingIndex();
    // The session's index, stored in it when it has none yet.
    static std::shared_ptr<ListingIndex> Of(Core::Sessions::Session& session);

    // Records a use of the state (saved or paged) as the most recent one.
    void Touch(Core::Sessions::Session& session, const StateID& id);

    void Shutdown() override {}

private:
    std::mutex mutex_;
    std::list<StateID> order_; // least recently used first
    std::unordered_map<StateID, std::list<StateID>::iterator> places_;
};

// The index's name in the session; no listing id has this form (they hold ':' or are "removable").
extern const char kListingIndexName[];

} // namespace EndpointBrowsing
