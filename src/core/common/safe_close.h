#pragma once

#include <cstdio>

namespace Common
{

// Close through the C library. A close that fails with EBADF (SafeFclose: any failure) applies the
// process's policy from "PELMORA_SAFE_CLOSE", read at load: abort (unset or "abort"), trap ("break")
// or return the failure (anything else).
int SafeClose(int fd);
int SafeFclose(FILE* stream);

} // namespace Common
