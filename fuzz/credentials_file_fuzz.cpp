// The credentials file: an id finds the entry of that id (a GUID id in either letter case), giving its
// user and password as stored; every other id and every unusable file is "not found", and nothing escapes.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <json/reader.h>

#include "core/common/guid.h"
#include "fuzz_support.h"
#include "services/identity/credentials_file.h"

namespace
{

const std::string& Folder()
{
    static const std::string folder = []
    {
        char name[] = "/tmp/credentials-file-fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

bool SameId(const std::string& stored, const std::string& id)
{
    if (stored == id)
        return true;
    Common::Guid a{}, b{};
    return stored.size() == 36 && id.size() == 36 && Common::IsGuidString(stored.c_str()) &&
           Common::IsGuidString(id.c_str()) && Common::Guid::Parse(a, stored.c_str()) &&
           Common::Guid::Parse(b, id.c_str()) && a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::string id = provider.ConsumeRandomLengthString(40);
    const std::string content = provider.ConsumeRemainingBytesAsString();
    const std::string path = StandIn::CredentialsFile::FilePath(Folder());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
    }
    chmod(path.c_str(), 0600);

    // The entry a plain reading finds: the exact id first, then any spelling of the same GUID.
    Json::Value document;
    const Json::Value* entry = nullptr;
    if (Json::Reader().parse(content, document, false) && document.isObject() && document["ulo"].isObject())
    {
        const Json::Value& entries = document["ulo"];
        entry = entries.find(id.data(), id.data() + id.size());
        for (auto member = entries.begin(); !entry && member != entries.end(); ++member)
        {
            if (SameId(member.name(), id))
                entry = &*member;
        }
    }

    StandIn::CredentialsFile file(Folder());
    const auto store = file.CreateStore(u"ulo");
    FUZZ_CHECK(store != nullptr);
    Common::Error error;
    CredentialsStore::Credential record;
    store->GetCredential(error, id, 1, record, 0);
    if (!entry || !entry->isObject())
    {
        FUZZ_CHECK(error.Code() == 0x40011);
        return 0;
    }
    FUZZ_CHECK(error.Code() == 0);
    const Json::Value& password = (*entry)["password"];
    FUZZ_CHECK(record.secret.HasValue() == password.isString());
    if (password.isString())
        FUZZ_CHECK(record.secret.value == password.asString());
    FUZZ_CHECK(record.user.HasValue() == (*entry)["user"].isString());
    return 0;
}
