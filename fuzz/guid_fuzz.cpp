// GUID text: what Parse reads writes back to the same GUID, and every GUID's text reads back to it.
#include <cstring>

#include "core/common/guid.h"
#include "fuzz_support.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

bool IsCanonical(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void CheckWritesBack(const Common::Guid& guid)
{
    const std::string text = Common::Guid::ToString(guid);
    FUZZ_CHECK(IsCanonical(text));
    FUZZ_CHECK(Common::IsGuidString(text.c_str()));
    FUZZ_CHECK(Common::GuidToString(guid) == Common::String(text.begin(), text.end()));
    Common::Guid back{};
    FUZZ_CHECK(Common::Guid::Parse(back, text.c_str()) && back == guid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size >= sizeof(Common::Guid))
    {
        Common::Guid guid;
        std::memcpy(&guid, bytes, sizeof guid);
        CheckWritesBack(guid);
    }
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const std::string terminated = text.c_str(); // what a C reader sees
    Common::Guid guid{};
    Common::Guid marker;
    std::memset(&marker, 0xA5, sizeof marker);
    Common::Guid untouched = marker;
    const bool parsed = Common::Guid::Parse(guid, terminated.c_str());
    FUZZ_CHECK(parsed || Common::Guid::Parse(untouched, terminated.c_str()) == false);
    FUZZ_CHECK(untouched == marker); // a failed parse leaves the GUID alone
    if (parsed)
        CheckWritesBack(guid);
    // The UTF-16 reader agrees with the 8-bit one on ASCII text.
    bool ascii = true;
    for (char c : terminated)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
    {
        Common::Guid wide{};
        FUZZ_CHECK(Common::Guid::ParseString(wide, Common::String(terminated.begin(), terminated.end())) == parsed);
        FUZZ_CHECK(!parsed || wide == guid);
    }
    return 0;
}
