#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/common/error.h"
#include "ext/include/http/utility/response.h"

namespace VaultManagement
{

// What a vault-manager handler puts around its body: a log section, and how a failure of the body is
// answered. One row per handler (or list core) in frame.cpp.
struct Frame
{
    const char* path;      // the source unit
    const char* function;  // the section's function text; null: no section
    uint32_t line;         // the section's line
    const char* shortName; // the tag of the error made from a standard exception
    bool notFoundOnLocationMiss; // a chain holding 0x9a0002 is answered 404
    bool catchStdException;      // a standard exception is answered 500 with 0x2900003
    bool leaveAfterAnswer;       // the section is left after the error answer was made
};

namespace Frames
{
extern const Frame ListVaults;
extern const Frame CreateVault;
extern const Frame RefreshVaults;
extern const Frame DeleteVault;
extern const Frame GetVault;
extern const Frame GetVaultStats;
extern const Frame ListArchivesCore;
extern const Frame DeleteArchives;
extern const Frame DeleteVaultArchives;
extern const Frame ListBackupsCore;
extern const Frame ListArchiveBackups;
extern const Frame ListVaultArchiveBackups;
extern const Frame DeleteVaultArchiveBackups;
} // namespace Frames

using HandlerBody = std::function<std::unique_ptr<Http::Response>()>;

// Runs the body inside the frame.
std::unique_ptr<Http::Response> RunInFrame(const Frame& frame, const HandlerBody& body);

// Throws the result of a host call when it is a failure; an empty error or code 0 is success.
void ThrowHostError(const Common::Error& error);

// The not-found error (0x290000b, answered 404) for a lookup the host answered with nothing.
[[noreturn]] void ThrowNotFound(const Common::LineTag& tag, const char* what);

} // namespace VaultManagement
