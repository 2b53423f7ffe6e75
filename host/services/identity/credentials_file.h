#pragma once

#include <memory>
#include <string>

#include "core/common/dynamic_caster.h"
#include "credentials_store/credentials_store.h"

namespace StandIn
{

// The host's credentials (component 728) from "credentials.json" in the state directory, a file only its
// owner may read: {"ulo": {"<id>": {"user": "...", "password": "..."}}}. Read again on every lookup.
class CredentialsFile : public CredentialsStore::Factory, public Common::DynamicCasterImpl
{
public:
    explicit CredentialsFile(std::string stateDirectory);
    // Only the component "ulo" has a store.
    std::unique_ptr<CredentialsStore::Store> CreateStore(const Common::String& component) override;

    static std::string FilePath(const std::string& stateDirectory);

private:
    const std::string path_;
};

} // namespace StandIn
