#include "enterprise/rest_api/vault_management/tasks.h"

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "machine_management/machine_manager.h"

namespace VaultManagement
{

const char kTaskQueue[] = "queue_vault_manager_requests";

namespace
{

std::unique_ptr<TaskManager::v2::TaskManagerClient> MakeClient(const Runtime::ServiceHolder& services)
{
    auto client = services.Get<TaskManager::v2::TaskManagerClientFactory>(TaskManager::v2::kTaskManagerComponentId)
                      ->CreateClient();
    // A factory that makes no client is a host failure, not a crash.
    if (!client)
        throw Common::Error::CreateWithMessage(RestApi::kInternalErrorCode, "No task manager client",
                                               COMMON_LINE_TAG());
    return client;
}

} // namespace

std::string ArchiveKey(const Common::Guid& archiveId)
{
    return "archive_id:" + GuidToLowerText(archiveId);
}

std::unique_ptr<Http::Response> SubmitTask(const Runtime::ServiceHolder& services, const char* type,
                                           const std::function<TaskContent()>& content, ClientStep clientStep)
{
    std::unique_ptr<TaskManager::v2::TaskManagerClient> client;
    if (clientStep == ClientStep::First)
        client = MakeClient(services);

    Common::Guid machineId{};
    ThrowHostError(services.Get<MachineManagement::MachineManager>(MachineManagement::kMachineManagerComponentId)
                       ->GetLocalMachineId(machineId));
    Common::Guid taskId{};
    Common::Guid::Generate(taskId);
    const std::string taskIdText = GuidToLowerText(taskId);

    TaskManager::v2::Task task;
    task.id = Common::Optional<std::string>(taskIdText);
    task.type = type;
    task.machine = Common::Optional<TaskManager::v2::TaskMachine>(
        TaskManager::v2::TaskMachine{GuidToLowerText(machineId), {}});
    task.queue = kTaskQueue;

    TaskContent parts = content();
    if (parts.answer)
        return std::move(parts.answer);
    Json::Value wrapped;
    wrapped["payload"] = std::move(parts.payload);
    task.payload = Common::Optional<std::string>(RestApi::WriteStyledJson(wrapped));
    task.keys = std::move(parts.keys);
    task.metadata = std::move(parts.metadata);

    if (clientStep == ClientStep::BeforeSubmit)
        client = MakeClient(services);
    ThrowHostError(client->Submit(task));

    Json::Value answer;
    answer["items"].append(clientStep == ClientStep::BeforeSubmit ? task.id.value : taskIdText);
    return RestApi::MakeJsonResponse(200, answer);
}

} // namespace VaultManagement
