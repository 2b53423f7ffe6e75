/*
 * Reports the machine's id as a GUID, taken from the system file when that parses, else from
 * "machine-id" in the state folder, which is made when first needed.
 */
#include "services/tasks/machine_service.h"

#include <fstream>
#include <sstream>

#include "services/store/json_file.h"

namespace StandIn
{

namespace
{

// 32 hexadecimal digits (the system file's form) or a GUID text.
bool ReadId(const std::string& path, Common::Guid& id)
{
    std::ifstream file(path);
    std::string text;
    if (!file || !std::getline(file, text))
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Puts the dashes in: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89ab-cdef-0123-456789abcdef. Other text goes to the parser as it is.
    if (text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        text = text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) +
               "-" + text.substr(20);
    return Common::Guid::Parse(id, text.c_str());
}

} // namespace

MachineService::MachineService(std::string stateDir, std::string systemFile, std::shared_ptr<FaultFixture> faults)
    : stateDir_(std::move(stateDir)), systemFile_(std::move(systemFile)), faults_(std::move(faults))
{
    RegisterInterface<MachineManagement::MachineManager>(this);
}

Common::Error MachineService::GetLocalMachineId(Common::Guid& id)
{
    Common::Error fault = faults_->Pass("machine-id");
    if (fault.Failed())
        return fault;
    if (ReadId(systemFile_, id))
        return Common::Error();
    // Covers both the read and the creation, so two callers at once cannot make two different ids.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string own = stateDir_ + "/machine-id";
    if (ReadId(own, id))
        return Common::Error();
    Common::Guid made{};
    Common::Guid::Generate(made);
    try
    {
        WriteFileAtomically(own, Common::Guid::ToString(made) + "\n", 0644);
    }
    catch (const std::exception& failure)
    {
        return Common::Error::CreateWithMessage(kMachineIdFailed, failure.what(),
                                                Common::MakeLineTag("stand_in/machine_service", "GetLocalMachineId", 0));
    }
    // Handed out only after the write succeeded, so a later call reads the same id from the file.
    id = made;
    return Common::Error();
}

} // namespace StandIn
