#pragma once

#include <mutex>
#include <string>

#include "core/common/dynamic_caster.h"
#include "machine_management/machine_manager.h"
#include "services/fault_fixture.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

constexpr uint32_t kMachineIdFailed = StandInErrorCode(0x145);

// Component 145: the machine id of the system file (32 hexadecimal digits), or where there is none one made
// once in <state dir>/machine-id. Fault point "machine-id".
class MachineService : public MachineManagement::MachineManager, public Common::DynamicCasterImpl
{
public:
    MachineService(std::string stateDir, std::string systemFile = "/etc/machine-id",
                   std::shared_ptr<FaultFixture> faults = NoFaults());
    Common::Error GetLocalMachineId(Common::Guid& id) override;

private:
    const std::string stateDir_;
    const std::string systemFile_;
    const std::shared_ptr<FaultFixture> faults_;
    std::mutex mutex_;
};

} // namespace StandIn
