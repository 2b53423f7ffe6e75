/*
 * Fetches a stored user name and password by id and hands such a pair to a directory object.
 * Failures come back in error objects, which are checked here and thrown.
 */
#include "enterprise/rest_api/common/credentials.h"

#include <string>

#include "core/strings/strings.h"

namespace
{

void Wipe(std::string& text)
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
    // stores; clear() alone need not overwrite the bytes.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

} // namespace

namespace RestApi
{

std::unique_ptr<CredentialsStore::Store> GetCredentialsStore(const Runtime::ServiceHolder& services)
{
    auto* factory = services.Get<CredentialsStore::Factory>(CredentialsStore::kCredentialsStoreComponentId);
    return factory->CreateStore(u"ulo");
}

Credentials GetCredentials(CredentialsStore::Store& store, const std::string& id, uint64_t flags)
{
    CredentialsStore::Credential record;
    Common::Error error;
    store.GetCredential(error, id, 1, record, flags);
    if (error.Code() != 0)
        Common::ThrowError(error);
    Credentials credentials;
    if (record.user.HasValue())
        credentials.first = record.user.value;
    if (record.secret.HasValue())
    {
        // The UTF-16 copy must be made before the wipe, which empties the source text.
        Strings::Utf8ToUtf16(credentials.second, record.secret.value.data(), record.secret.value.size());
        Wipe(record.secret.value);
    }
    return credentials;
}

} // namespace RestApi

void SetDirectoryPassword(rio_dir& directory, const std::u16string& path, const RestApi::Credentials& credentials)
{
    // The request holds bare pointers into credentials and path, so both must stay alive and
    // unchanged until IOCTL returns.
    File::SetPasswordRequest request;
    request.user = credentials.first.c_str();
    request.password = credentials.second.c_str();
    request.path = path.c_str();
    directory.IOCTL(&request);
    const Common::Error error = directory.Take();
    if (error.Code() != 0 && error.Code() != File::kNotSupported)
        Common::ThrowError(error);
}
