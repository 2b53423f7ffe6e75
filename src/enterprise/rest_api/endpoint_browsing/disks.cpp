/*
 * Answers three storage requests: a page of disks, a page of the volumes that share a group with a
 * given disk, and the volume behind a path. Each takes a new layout from the disk manager, so two
 * pages of one list may come from different states of the machine. The list handlers read what
 * they need from the request first and then pass the enumeration to an area task, while the path
 * lookup does all its work before it returns. Volumes are identified throughout by the strid in
 * their information, and those without information are never shown.
 */
#include "enterprise/rest_api/endpoint_browsing/disks.h"

#include <string>

#include "core/common/resources.h"
#include "disk_management/path_resolving_service.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/paging.h"
#include "enterprise/rest_api/common/utils.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/volume_name.h"
#include "ext/include/logging/log.h"

namespace
{

using DiskManagement::DiskLayout;

constexpr const char* kUnit = "enterprise/rest_api/endpoint_browsing/disks";
// Thrown when no group holds the requested disk, which keeps that case apart from the code used
// for a volume or path that is not found.
constexpr uint32_t kUnknownDiskCode = 0x290000B;
constexpr uint32_t kNotFoundCode = 0x40011;
constexpr uint32_t kNotFoundMessage = 7354;
constexpr uint32_t kInternalErrorCode = 0xFFFFFFFF;

constexpr Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kUnit, function, line);
}

// The handler's log section, named by its signature.
class HandlerSection
{
public:
    // Enters the section at once and holds it as a member, so the object must be a named local: a
    // temporary would end the section before the handler's work began.
    HandlerSection(const char* signature, uint32_t line) : section_("rest_api", 1, Logging::MakeTag(kUnit, signature, line))
    {
        section_.Enter();
    }

private:
    Logging::Section section_;
};

std::string Utf8(const Common::String& text)
{
    return Strings::ConvertToUtf8(text);
}

// The whole layout, unfiltered; the manager's error is thrown unchanged.
std::shared_ptr<DiskLayout> EnumerateAll(const Runtime::ServiceHolder& services)
{
    auto* manager = services.Get<DiskManagement::DiskManager>(DiskManagement::kDiskManagerComponentId);
    std::shared_ptr<DiskLayout> layout;
    const Common::Error error = manager->EnumerateDisks(DiskManagement::EnumerationQuery{}, layout);
    // Tested before the layout, so that a reason given by the manager wins over the general
    // internal error below.
    if (error.Failed())
        throw error;
    // A manager that answers neither a layout nor an error breaks its contract; never read through null.
    if (!layout)
        throw Common::Error::CreateWithMessage(kInternalErrorCode, "Internal error", Tag("EnumerateAll", 60));
    return layout;
}

// The total counts the entries before paging, while items.size() is what this page really holds:
// offset 20, limit 10 and total 25 give a page of 5.
Json::Value ListAnswer(const Json::Value& items, uint64_t offset, uint64_t limit, uint64_t total)
{
    Json::Value answer(Json::objectValue);
    answer["items"] = items;
    answer["paging"] = RestApi::CursorToJson(MakeResponseCursor(offset, limit, items.size(), total));
    return answer;
}

bool HoldsDisk(const DiskManagement::DiskGroup& group, const Common::String& diskId)
{
    for (const DiskManagement::DiskPtr& disk : group.disks)
    {
        if (disk && disk->id == diskId)
            return true;
    }
    return false;
}

} // namespace

Json::Value ToJson(const DiskManagement::Disk& disk)
{
    Json::Value json(Json::objectValue);
    json["id"] = Utf8(disk.id);
    json["type"] = "disk";
    json["name"] = Utf8(disk.name);
    // The cast names JsonCpp's own 64-bit type, which keeps the choice of constructor clear on
    // platforms where uint64_t is a different type.
    json["size"] = Json::UInt64(disk.size);
    return json;
}

Json::Value ToJson(const DiskManagement::Volume& volume)
{
    // Id, letter, file system and name all come from the information, so no item can be made
    // without it. GetVolumes and GetVolume test for it beforehand and do not reach this throw.
    if (!volume.information.HasValue())
        throw Common::Error::CreateWithMessage(kInternalErrorCode, "Internal error", Tag("ToJson", 92));
    const DiskManagement::VolumeInformation& information = volume.information.Get();
    Json::Value json(Json::objectValue);
    json["id"] = Utf8(information.strid);
    json["type"] = "volume";
    // Constant for every volume; it is not derived from the layout.
    json["isResizable"] = false;
    json["freeSize"] = Json::UInt64(volume.freeSize);
    json["size"] = Json::UInt64(volume.size);
    json["letter"] = Utf8(information.letter);
    json["fileSystem"] = Utf8(information.fileSystem);
    json["name"] = Utf8(GetVolumeDisplayName(information));
    return json;
}

// The result is a reference into the layout, so the caller must keep the layout alive while using
// it.
const DiskManagement::Volume& GetVolume(const DiskLayout& layout, const Common::String& strid)
{
    for (const DiskManagement::DiskGroupPtr& group : layout.groups)
    {
        for (const DiskManagement::VolumePtr& volume : group->volumes)
        {
            // The order of the tests matters: the pointer is checked before it is followed, and
            // HasValue() before Get().
            if (volume && volume->information.HasValue() && volume->information.Get().strid == strid)
                return *volume;
        }
    }
    throw Common::Error::CreateWithWideMessage(kNotFoundCode, Resources::GetText(kNotFoundMessage),
                                               Tag("GetVolume", 174));
}

namespace EndpointBrowsing
{

std::unique_ptr<Http::Response> GetDisks(std::unique_ptr<Http::Request> request,
                                         const Runtime::ServiceHolder& services)
{
    const HandlerSection section("std::unique_ptr<Http::Response> EndpointBrowsing::GetDisks("
                                 "std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)",
                                 45);
    return RestApi::SafeExecute(Tag("GetDisks", 46), [&] {
        // Read here and not in the task, because the handler owns the request and may have
        // returned, with a 202, while the task still runs.
        const PageRange range = GetPageRange(request->GetUri().GetQueryParameters());
        // Captures by value for the same reason: references to the handler's locals would dangle
        // in a task that outlives this call.
        return StartAreaTask(services, [services, range](std::shared_ptr<Core::Sessions::Session>) {
            const std::shared_ptr<DiskLayout> layout = EnumerateAll(services);
            const uint64_t total = layout->disks.size();
            // With 3 disks, offset 2 still gives one item and offset 3 is the error. A layout
            // without disks gives the error even for offset 0.
            if (range.offset >= total)
                throw RestApi::MakePageNotFoundError(Tag("operator()", 57), std::to_string(range.offset).c_str());
            Json::Value items(Json::arrayValue);
            // Stops at the page's end or the list's end, whichever comes first: offset 4, limit 3
            // and total 6 append disks 4 and 5, then 4 + 2 reaches the total.
            for (uint64_t i = 0; i < range.limit && range.offset + i < total; ++i)
                items.append(::ToJson(*layout->disks[range.offset + i]));
            return ListAnswer(items, range.offset, range.limit, total);
        });
    });
}

std::unique_ptr<Http::Response> GetVolumes(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services)
{
    const HandlerSection section("std::unique_ptr<Http::Response> EndpointBrowsing::GetVolumes("
                                 "std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)",
                                 108);
    return RestApi::SafeExecute(Tag("GetVolumes", 109), [&] {
        const PageRange range = GetPageRange(request->GetUri().GetQueryParameters());
        const Http::UriPath path = request->GetUri().GetPath();
        // The disk id and the path text are copied into strings of their own, since the task
        // cannot reach back into the request.
        const Common::String diskId = Strings::StringFromUtf8(path.text4.c_str());
        const std::string requestPath = path.text1;
        return StartAreaTask(services, [services, range, diskId, requestPath](
                                           std::shared_ptr<Core::Sessions::Session>) {
            const std::shared_ptr<DiskLayout> layout = EnumerateAll(services);
            // Finding the first matching group before collecting separates two cases: an unknown
            // disk is an error, a known disk without volumes is an empty list.
            auto group = layout->groups.begin();
            while (group != layout->groups.end() && !HoldsDisk(**group, diskId))
                ++group;
            if (group == layout->groups.end())
                throw Common::Error::CreateWithMessage(kUnknownDiskCode, requestPath.c_str(),
                                                       Tag("operator()", 126));
            // Created as an array so that an empty page is written as [] and not as null.
            Json::Value items(Json::arrayValue);
            uint64_t counted = 0;
            // Goes on from the group already found, as later groups may hold the same disk and add
            // their volumes.
            for (; group != layout->groups.end(); ++group)
            {
                if (!HoldsDisk(**group, diskId))
                    continue;
                for (const DiskManagement::VolumePtr& volume : (*group)->volumes)
                {
                    // Skipped before counting, so that offset and total refer only to volumes the
                    // client can see.
                    if (!volume || !volume->information.HasValue())
                        continue;
                    // The count rises even when the page is full, so it ends as the total. With
                    // offset 1, limit 2 and 4 volumes, the first is passed over, the next two are
                    // appended and the last is only counted. An offset past the end gives an empty
                    // page here, not an error as in GetDisks.
                    if (counted++ >= range.offset && items.size() < range.limit)
                        items.append(::ToJson(*volume));
                }
            }
            return ListAnswer(items, range.offset, range.limit, counted);
        });
    });
}

std::unique_ptr<Http::Response> GetVolumeInfo(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services)
{
    const HandlerSection section("std::unique_ptr<Http::Response> EndpointBrowsing::GetVolumeInfo("
                                 "std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)",
                                 179);
    return RestApi::SafeExecute(Tag("GetVolumeInfo", 180), [&]() -> std::unique_ptr<Http::Response> {
        const Json::Value body = GetJsonBody(*request, {Json::objectValue});
        // A missing path and a path that is not a string get the same answer, so asString() below
        // only ever sees a string.
        if (!body.isMember("path") || !body["path"].isString())
            throw RestApi::MakeInvalidParameterError(Tag("operator()", 183), "path", "Absent parameter");
        const std::string path = body["path"].asString();

        auto* resolver = services.Get<DiskManagement::PathResolvingService>(
            DiskManagement::kPathResolvingServiceComponentId);
        std::shared_ptr<DiskManagement::ResolvedPath> resolved;
        const Common::Error error = resolver->ResolvePath(Strings::StringFromUtf8(path.c_str()), resolved);
        if (error.Failed())
            throw error;
        // No error and no result means that the path leads nowhere. The 404 is built here because
        // throwing the same code would make ErrorToResponse answer 400.
        if (!resolved)
        {
            const std::string message = Strings::FormatPlaceholders("Path '{0}' not found.", {path});
            return RestApi::MakeErrorResponse(
                404, Common::Error::CreateWithMessage(kNotFoundCode, message.c_str(), Tag("operator()", 195)));
        }
        // Kept in a local because GetVolume returns a reference into it. If the layout has no
        // volume with the resolved strid, GetVolume throws and the answer is 400.
        const std::shared_ptr<DiskLayout> layout = EnumerateAll(services);
        return RestApi::MakeJsonResponse(200, ::ToJson(GetVolume(*layout, resolved->GetStrid())));
    });
}

} // namespace EndpointBrowsing
