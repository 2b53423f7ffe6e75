#pragma once

#include <vector>

#include "core/common/string.h"

namespace Http
{

// A (namespace, role) pair of a role set; equal when both texts are equal unit by unit.
struct ScopePair
{
    ScopePair(const char* nameSpace, const char* role);
    ScopePair(Common::String nameSpace, Common::String role)
        : nameSpace(std::move(nameSpace)), role(std::move(role))
    {
    }

    bool operator==(const ScopePair& other) const { return nameSpace == other.nameSpace && role == other.role; }
    bool operator!=(const ScopePair& other) const { return !(*this == other); }

    Common::String nameSpace;
    Common::String role;
};

// A route accepts a token that grants one of the set's pairs.
using RoleSet = std::vector<ScopePair>;

// The pairs known to the system, built at load.
namespace Roles
{
extern const ScopePair VaultManagerAdmin;
extern const ScopePair ProtectionReadonly;
extern const ScopePair ProtectionReadwrite;
extern const ScopePair ArchiveBrowserReadonly;
extern const ScopePair Agent;
extern const ScopePair EndpointProtectionManager;
extern const ScopePair AgentResourcesRead;
extern const ScopePair GenericReadonly;
extern const ScopePair GenericReadwrite;
extern const ScopePair FilesystemReadonly;
extern const ScopePair FilesystemReadwrite;
extern const ScopePair PolicyManagerAdmin;
extern const ScopePair PolicyManagementValidator;
} // namespace Roles

} // namespace Http
