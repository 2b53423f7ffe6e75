/*
 * Defines the namespace and role pairs that stand for the known permissions. Each pair is given as
 * UTF-8 literals and stored as UTF-16 by the constructor.
 */
#include "enterprise/rest_api/common/scope.h"

#include "core/strings/strings.h"

namespace Http
{

ScopePair::ScopePair(const char* nameSpace, const char* role)
{
    // The parameters hide the members of the same name, so this-> is needed to reach the members.
    Strings::Utf8ToUtf16(this->nameSpace, nameSpace);
    Strings::Utf8ToUtf16(this->role, role);
}

namespace Roles
{
// These objects are filled by a constructor at start-up, so static initializers in other source
// files cannot rely on them being ready.
const ScopePair VaultManagerAdmin("vault_manager", "admin");
const ScopePair ProtectionReadonly("protection", "readonly");
const ScopePair ProtectionReadwrite("protection", "readwrite");
const ScopePair ArchiveBrowserReadonly("archive-browser", "readonly");
const ScopePair Agent("", "agent");
const ScopePair EndpointProtectionManager("", "endpoint_protection_manager");
const ScopePair AgentResourcesRead("agent_resources", "read");
const ScopePair GenericReadonly("generic", "readonly");
const ScopePair GenericReadwrite("generic", "readwrite");
const ScopePair FilesystemReadonly("filesystem", "readonly");
const ScopePair FilesystemReadwrite("filesystem", "readwrite");
const ScopePair PolicyManagerAdmin("policy_manager", "admin");
const ScopePair PolicyManagementValidator("policy_management", "policy_validator");
} // namespace Roles

} // namespace Http
