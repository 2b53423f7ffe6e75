#pragma once

#include <cstdint>

#include "core/common/error.h"
#include "core/common/guid.h"

namespace MachineManagement
{

// Component id of the machine service.
constexpr uint32_t kMachineManagerComponentId = 145;

class MachineManager
{
public:
    virtual ~MachineManager() = default;
    // The local machine's id; failures come back as the returned error.
    virtual Common::Error GetLocalMachineId(Common::Guid& id) = 0;
};

} // namespace MachineManagement
