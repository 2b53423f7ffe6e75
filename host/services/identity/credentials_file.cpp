/*
 * Looks up user names and passwords in a JSON file in the state directory, through a factory that
 * makes stores for a single component. A store holds only the path: each lookup checks the file's
 * mode, parses the file anew and picks one entry, so an edit takes effect at the next lookup.
 * Failures are reported through `error`, which is left untouched on success.
 */
#include "services/identity/credentials_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <json/reader.h>

#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "file/dir.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

namespace
{

constexpr char kSource[] = "host/services/credentials_file";

void Wipe(std::string& text)
{
    // Volatile keeps the compiler from dropping writes to a buffer that is not read again. The
    // loop has to run before clear(), which sets the size to zero.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

// Ids compare whole; a GUID id matches its stored spelling in either letter case.
const Json::Value* FindEntry(const Json::Value& entries, const std::string& id)
{
    // The exact spelling is tried first, so it wins when two stored ids differ only in letter
    // case.
    if (const Json::Value* exact = entries.find(id.data(), id.data() + id.size()))
        return exact;
    Common::Guid wanted{};
    // Only the 36-character hyphenated form is compared as a GUID; any other id must match
    // exactly.
    if (!Common::IsGuidString(id.c_str()) || id.size() != 36 || !Common::Guid::Parse(wanted, id.c_str()))
        return nullptr;
    for (auto member = entries.begin(); member != entries.end(); ++member)
    {
        const std::string name = member.name();
        Common::Guid stored{};
        if (name.size() == 36 && Common::IsGuidString(name.c_str()) && Common::Guid::Parse(stored, name.c_str()) &&
            stored == wanted)
            return &*member;
    }
    return nullptr;
}

class FileStore : public CredentialsStore::Store
{
public:
    explicit FileStore(std::string path) : path_(std::move(path)) {}

    void GetCredential(Common::Error& error, const std::string& id, uint32_t /*kind*/,
                       CredentialsStore::Credential& record, uint64_t /*extra*/) override
    {
        struct stat st;
        // The mask covers the group and other permission bits: mode 0600 passes, while 0640 leaves
        // 040 and is refused. A missing file gives the same error.
        if (stat(path_.c_str(), &st) != 0 || (st.st_mode & 077) != 0)
        {
            error = Common::Error::CreateWithMessage(StandInErrorCode(0x7281), "The credentials file is unusable.",
                                                     Common::MakeLineTag(kSource, "GetCredential", 0));
            return;
        }
        std::ifstream file(path_);
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Json::Value document;
        Json::Reader reader;
        const bool parsed = reader.parse(content, document, false);
        // Done straight after parsing, ahead of the returns below, so the raw text is cleared
        // whether or not an entry is found.
        Wipe(content);
        const Json::Value* entry = nullptr;
        // The type is tested first because JsonCpp does not allow a lookup by name in an array or
        // a string.
        if (parsed && document.isObject() && document["ulo"].isObject())
            entry = FindEntry(document["ulo"], id);
        if (!entry || !entry->isObject())
        {
            error = Common::Error::CreateWithMessage(File::kNotFound, "No credential of that id is stored.",
                                                     Common::MakeLineTag(kSource, "GetCredential", 0));
            return;
        }
        const Json::Value& user = (*entry)["user"];
        const Json::Value& password = (*entry)["password"];
        // A missing or non-string member is no error; the record's field then keeps the value the
        // caller gave it.
        if (user.isString())
        {
            Common::String text;
            Strings::Utf8ToUtf16(text, user.asCString());
            record.user = text;
        }
        if (password.isString())
            record.secret = password.asString();
    }

private:
    const std::string path_;
};

} // namespace

CredentialsFile::CredentialsFile(std::string stateDirectory) : path_(FilePath(stateDirectory))
{
    RegisterInterface<CredentialsStore::Factory>(this);
}

std::string CredentialsFile::FilePath(const std::string& stateDirectory)
{
    return stateDirectory + "/credentials.json";
}

std::unique_ptr<CredentialsStore::Store> CredentialsFile::CreateStore(const Common::String& component)
{
    if (component != u"ulo")
        return nullptr;
    return std::make_unique<FileStore>(path_);
}

} // namespace StandIn
