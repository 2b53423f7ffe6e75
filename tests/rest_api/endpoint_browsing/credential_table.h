/*
 * Answers credential lookups from a fixed table keyed by id and records what was asked, so a test
 * can check both the result and the request. The factory is reached through the dynamic caster and
 * hands out a new store on each call, noting the component name it was given.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/common/dynamic_caster.h"
#include "credentials_store/credentials_store.h"

namespace CredentialTable
{

// A store that answers from a table, for the credential reader.
class TableStore : public CredentialsStore::Store
{
public:
    void GetCredential(Common::Error& error, const std::string& id, uint32_t kind,
                       CredentialsStore::Credential& record, uint64_t extra) override
    {
        // Replaced on each call, so only the latest request is kept: id "both", kind 1 and extra 0
        // give {"both", "1", "0"}.
        seen = {id, std::to_string(kind), std::to_string(extra)};
        // Fields not set here stay as the caller passed them; "empty" succeeds and sets neither.
        if (id == "user-only")
            record.user = Common::String(u"bob");
        else if (id == "both")
        {
            record.user = Common::String(u"alice");
            record.secret = std::string("p\xC3\xA4ss");
        }
        else if (id != "empty")
            error = Common::Error::Create(0x40011, Common::MakeLineTag("store", "GetCredential", 1));
    }
    std::vector<std::string> seen;
};

class TableFactory : public CredentialsStore::Factory, public Common::DynamicCasterImpl
{
public:
    TableFactory() { RegisterInterface<CredentialsStore::Factory>(this); }
    std::unique_ptr<CredentialsStore::Store> CreateStore(const Common::String& component) override
    {
        components.push_back(component);
        return std::make_unique<TableStore>();
    }
    std::vector<Common::String> components;
};

} // namespace CredentialTable
