/*
 * Serves credentials from a JSON file in the state directory. CreateStore hands out a FileStore
 * for the component "ulo", and GetCredential looks the id up in the file's "ulo" object. The file
 * is opened and parsed again on each lookup, so edits take effect without a restart. Failures are
 * reported through the error argument.
 */
#include "services/credentials_file.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <json/reader.h>

#include "core/strings/strings.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

namespace
{

constexpr char kSource[] = "host/services/credentials_file";

void Wipe(std::string& text)
{
    // Writes through a volatile pointer are not dropped by the compiler as dead stores before the
    // clear.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

class FileStore : public CredentialsStore::Store
{
public:
    explicit FileStore(std::string path) : path_(std::move(path)) {}

    void GetCredential(Common::Error& error, const std::string& id, uint32_t /*kind*/,
                       CredentialsStore::Credential& record, uint64_t /*extra*/) override
    {
        struct stat st;
        // Any permission bit for group or others makes the file unusable: mode 0600 passes, while
        // 0640 leaves 040 after the mask and is refused.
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
        Wipe(content);
        const Json::Value* entry = nullptr;
        // The object checks come first because jsoncpp does not allow member lookup on arrays or
        // plain values. A missing "ulo" reads as null and so ends in the error below.
        if (parsed && document.isObject() && document["ulo"].isObject())
            entry = document["ulo"].find(id.data(), id.data() + id.size());
        if (!entry || !entry->isObject())
        {
            error = Common::Error::CreateWithMessage(StandInErrorCode(0x7282), "No credential of that id is stored.",
                                                     Common::MakeLineTag(kSource, "GetCredential", 0));
            return;
        }
        const Json::Value& user = (*entry)["user"];
        const Json::Value& password = (*entry)["password"];
        // A missing or non-text user or password is not an error; that field of the record is left
        // as the caller passed it.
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
    // Other components get null instead of a store.
    if (component != u"ulo")
        return nullptr;
    return std::make_unique<FileStore>(path_);
}

} // namespace StandIn
