#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/common/error.h"
#include "core/common/optional.h"

namespace TaskManager
{
namespace v2
{

// Component id of the task-manager client factory.
constexpr uint32_t kTaskManagerComponentId = 718;

// The machine a task runs on.
struct TaskMachine
{
    std::string machineId;
    Common::Optional<std::string> text;
};

// Three texts, the first plain, the others optional.
struct TaskTexts
{
    std::string first;
    Common::Optional<std::string> second;
    Common::Optional<std::string> third;
};

// One task as submitted. Texts are UTF-8. Not documented, chosen here: optional fields are the host's
// value holder; the fields the add-on never sets keep their place and their initial state.
struct Task
{
    Common::Optional<std::string> leadingText;
    Common::Optional<std::string> id;
    std::string type;
    std::string queue;
    uint32_t version = 2;
    Common::Optional<std::string> texts[5];
    Common::Optional<int64_t> numbers[2];
    Common::Optional<std::string> text;
    Common::Optional<TaskTexts> groups[2];
    Common::Optional<std::vector<std::string>> keys;
    Common::Optional<TaskMachine> machine;
    Common::Optional<std::string> payload;
    Common::Optional<std::map<std::string, Json::Value>> metadata;
    Common::Optional<TaskTexts> trailingGroup;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
};

// Submits tasks to the host's queues.
class TaskManagerClient
{
public:
    virtual ~TaskManagerClient() = default;
    // An empty error (or code 0): the host accepted the task.
    virtual Common::Error Submit(Task& task) = 0;
};

class TaskManagerClientFactory
{
public:
    virtual ~TaskManagerClientFactory() = default;
    virtual std::unique_ptr<TaskManagerClient> CreateClient() = 0;
};

} // namespace v2
} // namespace TaskManager
