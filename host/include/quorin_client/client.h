#pragma once

#include <functional>
#include <string>

#include "core/common/error.h"

namespace QuorinClient
{

// The host's agent-core client (component 722), type key "PN12QuorinClient6ClientE". Only ValidateToken is
// documented; it is the interface's one operation here, and the callback is taken by value.
class Client
{
public:
    // Called once per scope entry of the token, on the calling thread, with the tenant id, the namespace,
    // a third text and the role (UTF-8). Answering false stops the reporting of further entries.
    using ScopeCallback = std::function<bool(const std::string& tenantId, const std::string& scopeNamespace,
                                             const std::string& third, const std::string& role)>;

    virtual ~Client() = default;
    // Empty (or code 0) exactly when the token is valid.
    virtual Common::Error ValidateToken(const std::string& token, ScopeCallback callback) = 0;
};

} // namespace QuorinClient
