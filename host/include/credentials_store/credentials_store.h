#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/optional.h"
#include "core/common/string.h"

namespace CredentialsStore
{

constexpr uint32_t kCredentialsStoreComponentId = 728;

// One stored credential; fields the record does not carry are absent.
struct Credential
{
    Common::Optional<Common::String> user;
    Common::Optional<std::string> secret; // UTF-8
};

// The credentials of one component.
class Store
{
public:
    virtual ~Store() = default;
    // Fills the record of that id. kind is 1 for the credentials of a location; extra is handed on as
    // given (callers pass 0). error is set when no record can be read.
    virtual void GetCredential(Common::Error& error, const std::string& id, uint32_t kind, Credential& record,
                               uint64_t extra) = 0;
};

// The host's credentials (component 728): makes the store of a named component.
class Factory
{
public:
    virtual ~Factory() = default;
    // The store of that component, or none.
    virtual std::unique_ptr<Store> CreateStore(const Common::String& component) = 0;
};

} // namespace CredentialsStore
