/*
 * Serves requests on the folders of an endpoint: statistics of entries, creating a folder,
 * renaming an entry and removing a folder tree. Each handler passes its work to RunFolderRequest,
 * which parses and checks the body while the request is still alive, then starts a task that works
 * on copies. In the task the order matters: the root is opened, credentials for the path are
 * applied to it, and only then is a container or subfolder opened through it. Failures are raised
 * as exceptions, whether they come from a null result, a folder's recorded status or a returned
 * error.
 */
#include "enterprise/rest_api/endpoint_browsing/files.h"

#include <atomic>
#include <functional>

#include "core/common/guid.h"
#include "core/include/file/dir_tree.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_utils.h"
#include "enterprise/rest_api/common/session.h"
#include "enterprise/rest_api/common/utils.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "enterprise/rest_api/endpoint_browsing/roots.h"
#include "ext/include/logging/log.h"
#include "file_management/file_manager.h"

namespace EndpointBrowsing
{

namespace
{

// The line numbers passed to Tag along with this name are literals, so they do not move when the
// code around them does.
constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/files";
constexpr char kSignature[] =
    "(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)";

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

Common::String Wide(const std::string& text)
{
    Common::String out;
    Strings::Utf8ToUtf16(out, text.data(), text.size());
    return out;
}

const FileManagement::FileManagerInternal& Files(const Runtime::ServiceHolder& services)
{
    // The result is dereferenced at once, so the manager has to be registered with the holder
    // before a handler runs.
    return *services.Get<FileManagement::FileManagerInternal>(FileManagement::kFileManagerComponentId);
}

using Work = std::function<Json::Value(const Json::Value& body, const FileManagement::FileManagerInternal& files,
                                       const Runtime::ServiceHolder& services)>;

// The frame the folder handlers share: a section named by the handler, the body, then the work as an
// asynchronous task holding its own copy of the body.
std::unique_ptr<Http::Response> RunFolderRequest(const char* handler, uint32_t line, Http::Request& request,
                                                 const Runtime::ServiceHolder& services, RestApi::JsonTypeSet types,
                                                 std::function<void(const Json::Value&)> check, Work work)
{
    // Declared before the section, so the characters given to its tag are still there when the
    // section is destroyed.
    const std::string signature = std::string("std::unique_ptr<Http::Response> EndpointBrowsing::") + handler + kSignature;
    Logging::Section section("rest_api", 1, Tag(signature.c_str(), line));
    section.Enter();
    return RestApi::SafeExecute(Tag(handler, line + 1), [&] {
        const FileManagement::FileManagerInternal& files = Files(services);
        // Parsed here and not in the task, because the handler owns the request and destroys it on
        // return.
        Json::Value body = GetJsonBody(request, types);
        // Runs before a task exists, so a refused body starts none. Handlers that pass nullptr get
        // an empty function, which tests false and is skipped.
        if (check)
            check(body);
        Common::Guid id{};
        Common::Guid::Generate(id);
        // The reference belongs to the caller, so the task takes a copy of the holder. The manager
        // goes along as a plain pointer that the task does not own; it has to outlive the task.
        const Runtime::ServiceHolder holder = services;
        const FileManagement::FileManagerInternal* manager = &files;
        return RestApi::StartAsynchronousTask(
            *services.Get<Core::Sessions::SessionManager>(Core::Sessions::kSessionManagerComponentId), id,
            GetAsyncConfiguration(),
            [body = std::move(body), manager, holder, work](std::shared_ptr<Core::Sessions::Session>) {
                return work(body, *manager, holder);
            });
    });
}

Json::Value Status(const char* status)
{
    Json::Value answer(Json::objectValue);
    answer["status"] = status;
    return answer;
}

// The item of one entry: its root, credentials, the folder holding it and its statistics.
Json::Value StatEntry(const Json::Value& element, const FileManagement::FileManagerInternal& files,
                      const Runtime::ServiceHolder& services)
{
    // Only the members that differ from the defaults need to be sent: {"path": "x"} means that
    // path on the "local" root with an empty credentials id.
    const std::string root = GetValue(element, "root", "local");
    std::unique_ptr<rio_dir> rootDir = OpenRoot(files, root);
    const std::string path = GetValue(element, "path", "");
    const Common::String widePath = Wide(path);
    // Has to come before OpenContainer, so that the container is opened under the credentials of
    // this entry.
    ApplyCredentials(services, *rootDir, path, GetValue(element, "creds_id", ""));
    // Points into widePath, which therefore has to live until the statistics have been read.
    const char16_t* name = widePath.c_str();
    std::unique_ptr<rio_dir> container(rootDir->OpenContainer(name));
    if (!container)
        ThrowHostError(*rootDir, Tag("operator()", 136));
    // GetFileStats wants a stop flag; this one is constant and false, so a request's statistics
    // are not cut short through it.
    static const std::atomic_bool kNeverStop{false};
    return GetFileStats(root, *container, name, kNeverStop);
}

// The folder named by "parent" of a create or rename body, opened with its credentials.
std::unique_ptr<rio_dir> OpenParent(const Json::Value& body, const FileManagement::FileManagerInternal& files,
                                    const Runtime::ServiceHolder& services, std::unique_ptr<rio_dir>& root)
{
    // The parent and its path are read without a default, while its root and credentials id have
    // one.
    const Json::Value parent = Get<Json::Value>(body, "parent");
    // Handed back through the parameter, so the caller keeps the root alive beside the folder
    // opened from it.
    root = OpenRoot(files, GetValue(parent, "root", "local"));
    const std::string path = Get<std::string>(parent, "path");
    ApplyCredentials(services, *root, path, GetValue(parent, "creds_id", ""));
    return OpenSubdirectory(*root, Wide(path));
}

// Whether the last part of a path is "." or "..": such a path names no entry of a folder of its own, so its
// removal would empty a folder (or a link's target) it then cannot remove.
bool EndsInDotPart(rio_dir& root, const Common::String& path)
{
    // Trailing separators are skipped first. With '/' as separator, "a/..//" has end go from 6 to
    // 4 and begin stop at 2, which leaves "..". A path of separators alone leaves an empty part
    // and gives false, so RemoveDir needs its later comparison with the root as well.
    std::size_t end = path.size();
    while (end > 0 && root.IsSeparator(path[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !root.IsSeparator(path[begin - 1]))
        --begin;
    const Common::String last = path.substr(begin, end - begin);
    return last == u"." || last == u"..";
}

// MakeFolder and RenameEntry leave their outcome in the folder, where code 0 means success. Call
// this straight after the operation it is to check.
void ThrowFolderError(rio_dir& folder)
{
    if (folder.Get().Code() != 0)
        Common::ThrowError(folder.Take());
}

} // namespace

// The answer follows the shape of the body: an object gets one bare item, an array gets {"items":
// [...]}, even when it holds a single element.
std::unique_ptr<Http::Response> GetStat(std::unique_ptr<Http::Request> request, const Runtime::ServiceHolder& services)
{
    return RunFolderRequest(
        "GetStat", 107, *request, services, {Json::objectValue, Json::arrayValue},
        [](const Json::Value& body) {
            // Catches both {} and [], which pass the type check but name no entry.
            if (body.empty())
                throw RestApi::MakeInvalidParameterError(Tag("operator()", 112), "", "Unexpected empty parameter.");
        },
        [](const Json::Value& body, const FileManagement::FileManagerInternal& files,
           const Runtime::ServiceHolder& services) {
            const bool single = !body.isArray();
            Json::Value entries(Json::arrayValue);
            if (single)
                entries.append(body);
            else
                entries = body;
            Json::Value results(Json::arrayValue);
            // Each element opens its own root and applies its own credentials, so one request can
            // mix roots. An element that fails throws, and the results gathered before it are lost
            // with it.
            for (const Json::Value& element : entries)
                results.append(StatEntry(element, files, services));
            if (single)
                return results.empty() ? Json::Value() : results[0];
            Json::Value answer(Json::objectValue);
            answer["items"] = results;
            return answer;
        });
}

std::unique_ptr<Http::Response> CreateFolder(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services)
{
    return RunFolderRequest("CreateFolder", 342, *request, services, {Json::objectValue}, nullptr,
                            [](const Json::Value& body, const FileManagement::FileManagerInternal& files,
                               const Runtime::ServiceHolder& services) {
                                // Declared before the folder, so it is destroyed after the folder
                                // opened from it.
                                std::unique_ptr<rio_dir> root;
                                std::unique_ptr<rio_dir> folder = OpenParent(body, files, services, root);
                                const Common::String name = Wide(Get<std::string>(body, "name"));
                                // The name is taken relative to the parent, which is already open;
                                // a parent that cannot be opened is thus reported before the name
                                // is even read.
                                folder->MakeFolder(name.c_str(), 0);
                                ThrowFolderError(*folder);
                                return Status("created");
                            });
}

std::unique_ptr<Http::Response> Rename(std::unique_ptr<Http::Request> request, const Runtime::ServiceHolder& services)
{
    return RunFolderRequest("Rename", 374, *request, services, {Json::objectValue}, nullptr,
                            [](const Json::Value& body, const FileManagement::FileManagerInternal& files,
                               const Runtime::ServiceHolder& services) {
                                std::unique_ptr<rio_dir> root;
                                std::unique_ptr<rio_dir> folder = OpenParent(body, files, services, root);
                                const Common::String from = Wide(Get<std::string>(body, "from"));
                                const Common::String to = Wide(Get<std::string>(body, "to"));
                                // Both names go to the one parent folder; the body has no second
                                // parent for the target.
                                folder->RenameEntry(from.c_str(), to.c_str());
                                ThrowFolderError(*folder);
                                return Status("renamed");
                            });
}

// Refuses the root in two steps: by the text of the path before anything is opened, then by
// comparing the paths of the opened folders. Both have to stay ahead of the removal, which cannot
// be undone.
std::unique_ptr<Http::Response> RemoveDir(std::unique_ptr<Http::Request> request,
                                          const Runtime::ServiceHolder& services)
{
    return RunFolderRequest(
        "RemoveDir", 407, *request, services, {Json::objectValue}, nullptr,
        [](const Json::Value& body, const FileManagement::FileManagerInternal& files,
           const Runtime::ServiceHolder& services) {
            std::unique_ptr<rio_dir> root = OpenRoot(files, GetValue(body, "root", "local"));
            const std::string path = Get<std::string>(body, "path");
            const Common::String widePath = Wide(path);
            ApplyCredentials(services, *root, path, GetValue(body, "creds_id", ""));
            // The root itself is never removed: an empty path or one that leads back to the root is refused.
            const auto refuse = [] {
                return RestApi::MakeInvalidParameterError(Tag("operator()", 420), "path", "Invalid value");
            };
            // Copying from c_str() cuts the path at its first null unit: "..", a null and "x"
            // become "..", which is refused. The checks and the open below must both use this
            // copy.
            const Common::String seen = widePath.c_str(); // the path as the host reads it
            if (seen.empty() || EndsInDotPart(*root, seen))
                throw refuse();
            std::unique_ptr<rio_dir> folder(root->OpenSubdir(seen.c_str()));
            if (!folder)
                ThrowHostError(*root, Tag("operator()", 428));
            // Catches spellings the text check lets through, such as a lone separator that opens
            // the root. The texts are compared, not the pointers; if either path is null the
            // comparison is skipped.
            const char16_t* rootPath = root->GetPath();
            const char16_t* folderPath = folder->GetPath();
            if (rootPath && folderPath && std::u16string(rootPath) == folderPath)
                throw refuse();
            // This failure is returned by value and not left in the folder, so ThrowFolderError
            // would not see it.
            const Common::Error failure = File::RemoveDirectoryTree(*folder, false);
            if (failure.Code() != 0)
                Common::ThrowError(failure);
            return Status("removed");
        });
}

} // namespace EndpointBrowsing
