#pragma once

#include <string>

// Native file-name bytes (zero-terminated) as UTF-16 through the process's default ICU converter. Bytes the
// charset cannot decode become U+0000 + b below 0x80 and U+F800 + b from 0x80 on, and the converter writes
// those units back as their byte. Empty when ICU reports a failure. Conversions are serialised by one
// process-wide recursive lock.
std::u16string NativeToUtf16(const char* text);
