#pragma once

#include <functional>
#include <string>

#include "services/store/vault_store.h"

namespace StandIn
{

// The demo state's fixed ids.
namespace Demo
{
constexpr const char* kLocalVault = "7A0170CA-0000-4000-8000-000000000001";
constexpr const char* kRemovableVault = "7A0170CA-0000-4000-8000-000000000002";
constexpr const char* kArchive = "A7C41FE0-0000-4000-8000-000000000001";
constexpr const char* kAliceBackup = "BAC0A11C-0000-4000-8000-000000000001";
constexpr const char* kBobBackup = "BAC0B0B0-0000-4000-8000-000000000002";
constexpr const char* kImageArchive = "A7C41FE0-0000-4000-8000-000000000002";
constexpr const char* kRetiredArchive = "A7C41FE0-0000-4000-8000-000000000003"; // deleted-immutable
constexpr const char* kArchiveCredential = "C4ED0000-0000-4000-8000-000000000001";
} // namespace Demo

// Stores a secret as a credential of the store "ulo" under an id.
using StoreCredential = std::function<void(const std::string& id, const std::string& secret)>;

// Seeds the demo vaults into a store that has none yet: a local vault with a password-protected archive
// (its password a fresh random secret, kept only as the credential Demo::kArchiveCredential and as the
// archive's verifier) holding backups of alice and of bob, an image archive and a deleted-immutable
// archive with a backup of each, and an empty vault on a removable drive.
// Returns false, changing nothing, when the store already has vaults. Throws std::runtime_error.
bool SeedDemoState(VaultStore& store, const StoreCredential& storeCredential);

} // namespace StandIn
