/*
 * Converts native file-name bytes to UTF-16 with one shared ICU converter, which is opened on
 * first use. NativeToUtf16 holds the lock for the whole call, since the converter carries state
 * between steps and must not serve two threads at once. The two callbacks installed by
 * OpenConverter let undecodable bytes pass through as private-use units and turn such units back
 * into bytes.
 */
#include "core/include/file/native_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <cstdlib>

#include "core/common/unix/mutex.h"

namespace
{

Common::Mutex g_lock;
UConverter* g_converter = nullptr; // opened once under the lock, never closed

class Guard
{
public:
    explicit Guard(Common::Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~Guard() { mutex_.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Common::Mutex& mutex_;
};

// Undecodable bytes become one unit each.
void ToUnicode(const void*, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
               UConverterCallbackReason reason, UErrorCode* status)
{
    // ICU also calls this when the converter is reset, closed or cloned; there is nothing to write
    // then.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    for (int32_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Byte 0xE9 becomes 0xF8E9, and 0x41 stays 0x41.
        const UChar unit = static_cast<UChar>(byte < 0x80 ? byte : 0xF800 + byte);
        ucnv_cbToUWriteUChars(args, &unit, 1, 0, status);
    }
}

// The units that stand for undecodable bytes become those bytes again.
void FromUnicode(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 codePoint,
                 UConverterCallbackReason reason, UErrorCode* status)
{
    // Other code points keep the error status they came with, so ICU treats them as failures.
    if (reason != UCNV_UNASSIGNED || codePoint < 0xF880 || codePoint > 0xF8FF)
        return;
    *status = U_ZERO_ERROR;
    // The low eight bits are the original byte: 0xF8E9 gives 0xE9.
    const char byte = static_cast<char>(codePoint & 0xFF);
    ucnv_cbFromUWriteBytes(args, &byte, 1, 0, status);
}

void OpenConverter()
{
    // ICU calls do nothing when handed a failed status, so the single check at the end covers all
    // three calls.
    UErrorCode status = U_ZERO_ERROR;
    g_converter = ucnv_open(nullptr, &status);
    ucnv_setFromUCallBack(g_converter, &FromUnicode, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(g_converter, &ToUnicode, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        std::abort(); // no conversion can run without it
}

} // namespace

std::u16string NativeToUtf16(const char* text)
{
    const Guard guard(g_lock);
    if (!g_converter)
        OpenConverter();
    UErrorCode status = U_ZERO_ERROR;
    // The length -1 means zero-terminated; a null text is converted as an empty one.
    const icu::UnicodeString converted(text ? text : "", -1, g_converter, status);
    if (U_FAILURE(status))
        return std::u16string();
    // Copied out, because the buffer belongs to the local string.
    return std::u16string(reinterpret_cast<const char16_t*>(converted.getBuffer()),
                          static_cast<std::size_t>(converted.length()));
}
