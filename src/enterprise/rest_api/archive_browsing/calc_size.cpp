/*
 * Runs the statistics walk for one item of an opened backup in the background and parks the
 * calculation in the session, so that later requests can poll it instead of waiting. Start has to
 * come before IsReady or Shutdown, which throw without a valid future. The worker writes result_
 * or error_ without a lock, so GetResult may be read only once IsReady has answered true. Saving
 * and loading go through the session object's name and its registered type, which keeps
 * calculations apart from the session's other objects.
 */
#include "enterprise/rest_api/archive_browsing/calc_size.h"

#include <chrono>

#include "core/include/file/dir_errors.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/archive_browsing/session.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "logging/logging_api.h"

namespace ArchiveBrowsing
{
namespace
{

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/calc_size";
constexpr uint32_t kSessionRefusedCode = 0x290000F;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

[[noreturn]] void ThrowRefused(const Common::Error& cause)
{
    Common::Error error =
        Common::Error::CreateWithMessage(kSessionRefusedCode, "Unable to save state to session", Tag("SaveStateCalcSize", 39));
    if (cause.Failed())
        error.SetCause(cause);
    throw error;
}

} // namespace

CalcSize::CalcSize(const std::string& stateId, ri_dir& view, const std::string& path) : stateId_(stateId), path_(path)
{
    // LoadCalcSize and SaveStateCalcSize ask a stored object for this type through Cast to tell a
    // calculation from another kind of object.
    RegisterInterface<CalcSize>(this);
    view_.reset(view.OpenSubdir(u"."));
    // Without its own handle the calculation can only report why.
    if (!view_)
    {
        try
        {
            // The failure is raised only to be caught here, so construction succeeds and GetResult
            // reports the error later.
            File::ThrowIfError(nullptr, view, Tag("CalcSize", 52));
        }
        catch (const Common::Error& error)
        {
            error_ = error;
        }
    }
}

CalcSize::~CalcSize()
{
    // A calculation the session refused or replaced stops its walk instead of finishing it.
    stop_.store(true);
    // The thread uses this object's members, so they must outlive it. The future is not valid if
    // Start was never called or Shutdown has already consumed it.
    if (future_.valid())
        future_.wait();
}

void CalcSize::Start()
{
    Common::String path;
    Strings::Utf8ToUtf16(path, path_.c_str(), path_.size());
    future_ = std::async(std::launch::async, [this, path] { GetFileInfo(path); });
}

void CalcSize::GetFileInfo(const Common::String& path)
{
    if (!view_)
        return;
    try
    {
        const char separator = static_cast<char>(view_->GetSeparator());
        // The name is what follows the last separator: with '/', "a/b/c.txt" has it at index 3,
        // leaving the 9 - 3 - 1 = 5 characters of "c.txt".
        const std::size_t last = path_.rfind(separator);
        Common::String name;
        if (last != std::string::npos)
            Strings::Utf8ToUtf16(name, path_.c_str() + last + 1, path_.size() - last - 1);
        const char16_t* rest = path.c_str();
        std::unique_ptr<ri_dir> opened(view_->OpenContainer(rest));
        if (!opened)
            File::ThrowIfError(nullptr, *view_, Tag("void ArchiveBrowsing::CalcSize::GetFileInfo(const String&)", 70));
        result_ = EndpointBrowsing::GetFileStats("archive", *opened, name.c_str(), stop_);
    }
    catch (const Common::Error& error)
    {
        Logging_GetTracer()->TraceError("rest_api", 4, error);
        // Stored rather than rethrown, because IsReady only checks the future's status and
        // GetResult reads error_.
        error_ = error;
    }
}

bool CalcSize::IsReady()
{
    // Waiting on a future without shared state is undefined behaviour, hence the explicit check.
    if (!future_.valid())
        throw std::future_error(std::future_errc::no_state);
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Json::Value CalcSize::GetResult()
{
    if (error_.Failed())
        Common::ThrowError(error_);
    return result_;
}

void CalcSize::Shutdown()
{
    stop_.store(true);
    if (!future_.valid())
        throw std::future_error(std::future_errc::no_state);
    // The walk reads through view_, so the handle is released only after the thread has ended.
    // get() also invalidates the future, so a second Shutdown throws and the destructor has
    // nothing to wait for.
    future_.get();
    view_.reset();
}

void PollCalcSize(const std::shared_ptr<CalcSize>& calculation, Json::Value& items, bool& pending)
{
    if (!calculation->IsReady())
    {
        pending = true;
        return;
    }
    Json::Value result = calculation->GetResult();
    if (!result.isNull())
        items.append(std::move(result));
}

std::string MakeCalcSizeStateId(const std::string& path)
{
    return path;
}

std::shared_ptr<CalcSize> LoadCalcSize(const std::string& stateId, Core::Sessions::Session& session)
{
    const std::shared_ptr<Core::Sessions::SessionObject> object = session.GetObject(stateId);
    auto* calculation = object ? static_cast<CalcSize*>(object->Cast(Common::TypeKey<CalcSize>())) : nullptr;
    // Shares ownership with the session's object while pointing at the CalcSize, so the
    // calculation stays alive for the caller even if the session drops it.
    return calculation ? std::shared_ptr<CalcSize>(object, calculation) : nullptr;
}

bool IsNameOfOtherObjects(const std::string& name)
{
    return name == kSliceObjectName || name == GetAsyncConfiguration().objectName;
}

void SaveStateCalcSize(std::unique_ptr<CalcSize> calculation, Core::Sessions::Session& session)
{
    // A copy, because the calculation that owns the id is moved away in the AddObject call that
    // also needs the name.
    const std::string name = calculation->GetStateId();
    // The names the session's other objects take are never taken, also while they are absent: a calculation
    // there would later be taken for the opened backup or for a running listing task.
    if (IsNameOfOtherObjects(name))
        ThrowRefused(Common::Error());
    // Only an earlier calculation gives way: the opened backup or a running listing keeps its name.
    if (const std::shared_ptr<Core::Sessions::SessionObject> held = session.GetObject(name))
    {
        if (!held->Cast(Common::TypeKey<CalcSize>()))
            ThrowRefused(Common::Error());
        (void)session.RemoveObject(name);
    }
    const Common::Error added = session.AddObject(name, std::move(calculation));
    if (added.Failed())
        ThrowRefused(added);
}

} // namespace ArchiveBrowsing
