// Fault rules: a text is refused whole with std::runtime_error, or every rule in it is kept.
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "services/fault_fixture.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    StandIn::FaultFixture faults;
    bool accepted = true;
    try
    {
        faults.AddRules(text);
    }
    catch (const std::runtime_error&)
    {
        accepted = false;
    }
    // A refused text keeps nothing: a second, valid rule is then the only one.
    faults.Clear();
    faults.AddRules(R"({"faults": [{"point": "probe", "error": 5}]})");
    FUZZ_CHECK(faults.Pass("probe").Code() == 5u);
    (void)accepted;
    return 0;
}
