/*
 * Runs request handlers inside a frame that logs and turns exceptions into HTTP responses. Each
 * Frame constant describes one handler: its names for log tags and three switches for how errors
 * are treated. RunInFrame opens a logging section if the frame names a function, then Guarded
 * calls the body and picks the answer. Frames may be nested; the inner one answers first, and the
 * outer one then sees an ordinary response. ThrowHostError and ThrowNotFound let a body leave
 * early by throwing an error that its frame answers.
 */
#include "enterprise/rest_api/vault_management/frame.h"

#include <exception>
#include <optional>

#include "enterprise/rest_api/common/http_format.h"
#include "ext/include/logging/log.h"
#include "logging/logging_api.h"

namespace VaultManagement
{

namespace Frames
{

// Both macros join adjacent string literals, so their arguments must be literals too. They are
// undefined again after the table.
#define VM_UNIT(unit) "enterprise/rest_api/vault_management/" unit
#define VM_SIGNATURE(name) \
    "std::unique_ptr<Http::Response> VaultManagement::" name \
    "(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)"

// unit, section function, section line, short name, 404 on 0x9a0002, standard exception -> 500,
// section left after the answer
const Frame ListVaults{VM_UNIT("vaults"), VM_SIGNATURE("ListVaults"), 107, "ListVaults", false, false, false};
const Frame CreateVault{VM_UNIT("vaults"), VM_SIGNATURE("CreateVault"), 133, "CreateVault", false, false, false};
const Frame RefreshVaults{VM_UNIT("vaults"), VM_SIGNATURE("RefreshVaults"), 391, "RefreshVaults", false, false, false};
const Frame DeleteVault{VM_UNIT("vaults"), VM_SIGNATURE("DeleteVault"), 174, "DeleteVault", true, false, false};
const Frame GetVault{VM_UNIT("vaults"), VM_SIGNATURE("GetVault"), 250, "GetVault", true, false, false};
const Frame GetVaultStats{VM_UNIT("vaults"), VM_SIGNATURE("GetVaultStats"), 286, "GetVaultStats", true, false, false};
// The only frame with all three switches set: here the section is still open while an error is
// logged and answered.
const Frame ListArchivesCore{VM_UNIT("archives_list"),
                             "std::unique_ptr<Http::Response> VaultManagement::ListArchives(std::unique_ptr<Http::Request>, "
                             "const Runtime::ServiceHolder&, const Common::Guid&)",
                             156, "ListArchives", true, true, true};
// With a null function no section is opened, so the line is 0 and the short name serves for the
// error tag.
const Frame DeleteArchives{VM_UNIT("archives_delete"), nullptr, 0, "DeleteArchives", true, true, false};
const Frame DeleteVaultArchives{VM_UNIT("archives_delete"), nullptr, 0, "DeleteVaultArchives", true, true, false};
const Frame ListBackupsCore{VM_UNIT("backups"),
                            "std::unique_ptr<Http::Response> VaultManagement::{anonymous}::ListBackups(std::unique_ptr<"
                            "Http::Request>, const Runtime::ServiceHolder&, "
                            "const ArchiveManagement::SliceSelectionParameters&)",
                            147, "ListBackups", false, true, false};
// This frame and the next wrap a call to the core ListBackups, whose own frame opens the section.
const Frame ListArchiveBackups{VM_UNIT("backups"), nullptr, 0, "ListArchiveBackups", false, true, false};
const Frame ListVaultArchiveBackups{VM_UNIT("backups"), nullptr, 0, "ListVaultArchiveBackups", false, true, false};
const Frame DeleteVaultArchiveBackups{VM_UNIT("backups_delete"), nullptr, 0, "DeleteVaultArchiveBackups", true, true, false};

#undef VM_SIGNATURE
#undef VM_UNIT

} // namespace Frames

namespace
{

// The error is logged whatever the answer will be. A frame with the first switch set answers 404
// if the fixed code is found in the error; otherwise the general mapping picks the status.
std::unique_ptr<Http::Response> AnswerError(const Frame& frame, const Common::Error& error)
{
    Logging_GetTracer()->TraceError("rest_api", 4, error);
    if (frame.notFoundOnLocationMiss && error.FindFixedCode().Failed())
        return RestApi::MakeErrorResponse(404, error);
    return RestApi::MakeMappedErrorResponse(error);
}

std::unique_ptr<Http::Response> AnswerException(const Frame& frame, const std::exception& exception)
{
    const Common::LineTag tag = Common::MakeLineTag(frame.path, frame.shortName, frame.line);
    // The text is passed as an argument to "%s", so percent signs in an exception message are not
    // read as format codes.
    Logging::LogFormat(4, "rest_api", "%s", tag, exception.what());
    return RestApi::MakeErrorResponse(
        500, Common::Error::CreateWithMessage(RestApi::kInternalErrorCode, exception.what(), tag));
}

// Runs the body and answers what the frame catches; other exceptions pass.
std::unique_ptr<Http::Response> Guarded(const Frame& frame, std::optional<Logging::Section>& section, const HandlerBody& body)
{
    // Common::Error is tried first and is caught in every frame, while standard exceptions are
    // caught only where the frame asks for it.
    try
    {
        return body();
    }
    catch (const Common::Error& error)
    {
        // Resetting the optional ends the section before the error is logged and answered.
        // Otherwise it stays open until RunInFrame returns, which is why the section is passed in
        // by reference.
        if (!frame.leaveAfterAnswer)
            section.reset();
        return AnswerError(frame, error);
    }
    catch (const std::exception& exception)
    {
        // A bare throw passes on the original exception with its real type, so an outer frame or
        // the caller can still handle it.
        if (!frame.catchStdException)
            throw;
        if (!frame.leaveAfterAnswer)
            section.reset();
        return AnswerException(frame, exception);
    }
}

} // namespace

// The section lives in this function, outside the try block in Guarded, so it outlasts the body
// and can be closed before or after the answer. It stays empty when the frame has no function.
std::unique_ptr<Http::Response> RunInFrame(const Frame& frame, const HandlerBody& body)
{
    std::optional<Logging::Section> section;
    if (frame.function)
    {
        section.emplace("rest_api", 1, Common::MakeLineTag(frame.path, frame.function, frame.line));
        section->Enter();
    }
    return Guarded(frame, section, body);
}

// Makes an error returned by a host call follow the same path as a thrown one. A successful result
// does nothing, so a call can be wrapped directly, as in
// ThrowHostError(locations->GetLocations(options, found)).
void ThrowHostError(const Common::Error& error)
{
    if (error.Failed())
        throw Common::Error(error);
}

// The caller supplies the tag, so the error points to the place that missed the object and not to
// this helper.
void ThrowNotFound(const Common::LineTag& tag, const char* what)
{
    throw Common::Error::CreateWithMessage(0x290000B, what, tag);
}

} // namespace VaultManagement
