#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/common/guid.h"
#include "core/common/optional.h"
#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/response.h"
#include "task_manager/task_manager.h"

namespace VaultManagement
{

// The queue of every vault-manager task.
extern const char kTaskQueue[];

// What a calling handler puts into its task.
struct TaskContent
{
    Json::Value payload;
    Common::Optional<std::vector<std::string>> keys;
    Common::Optional<std::map<std::string, Json::Value>> metadata;
    // Set: answered in place of the submission, nothing is submitted.
    std::unique_ptr<Http::Response> answer;
};

enum class ClientStep
{
    First,        // the client is made before anything else (the deletions)
    BeforeSubmit, // the client is made right before the submission (the refresh)
};

// Builds and submits one task and answers 200 {"items": [task id]}. The content is made once the
// record has its id, type, machine and queue.
std::unique_ptr<Http::Response> SubmitTask(const Runtime::ServiceHolder& services, const char* type,
                                           const std::function<TaskContent()>& content, ClientStep clientStep);

// The key of a task about an archive.
std::string ArchiveKey(const Common::Guid& archiveId);

} // namespace VaultManagement
