// File-name bytes: every byte string without a zero byte reads as a name without a zero unit, and that
// name writes back as the same bytes.
#include <string>

#include "fuzz_support.h"
#include "services/native_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::u16string name = StandIn::NameFromBytes(bytes);
    FUZZ_CHECK(name.find(u'\0') == std::u16string::npos);
    FUZZ_CHECK(StandIn::NameBytes(name) == StandIn::NameBytes(name.c_str()));
    FUZZ_CHECK(StandIn::NameBytes(name) == bytes);
    return 0;
}
