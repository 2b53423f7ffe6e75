#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "credentials_store/credentials_store.h"
#include "enterprise/common/runtime/service_holder.h"
#include "file/dir.h"

namespace RestApi
{

// (user name, password); holders clear the password when they are done with it.
using Credentials = std::pair<std::u16string, std::u16string>;

// The credentials store of the component "ulo" (component 728); the caller owns it.
std::unique_ptr<CredentialsStore::Store> GetCredentialsStore(const Runtime::ServiceHolder& services);

// The credential of that id; the store's error is thrown unchanged. Absent fields read as empty.
Credentials GetCredentials(CredentialsStore::Store& store, const std::string& id, uint64_t flags);

} // namespace RestApi

// Hands the credentials for path to the directory ("SPWD"); a directory that takes no passwords (0x4000E)
// is left as it is, any other error is thrown unchanged.
void SetDirectoryPassword(rio_dir& directory, const std::u16string& path, const RestApi::Credentials& credentials);
