#pragma once

#include <cstdint>

#include "core/common/error.h"
#include "core/common/line_tag.h"

// Turning the last error of a host directory or iterator into a thrown Common::Error. They take any
// directory or iterator object through its Common::ErrorHolder base.
namespace File
{

constexpr uint32_t kDirOperationFailed = 0x25E0019;

// 0x25E0019 (message 7408) at the caller's tag, caused by a copy of cause.
Common::Error MakeDirError(const Common::Error& cause, const Common::LineTag& tag);

// Throws MakeDirError of the object's error (taken out) unless it is none, 0 or end of data.
void CheckDirError(Common::ErrorHolder& object, const Common::LineTag& tag);

// CheckDirError, then true unless the object is at end of data.
bool IsDirOk(const Common::LineTag& tag, Common::ErrorHolder& object);

// The outcome of a host call that returns an object (result, null when absent) and leaves its failure in
// holder: the holder's error is taken out; a present result with an error of its own throws MakeDirError of
// it; an absent result throws the holder's error unchanged, or a bare 0x25E0019.
void ThrowIfError(Common::ErrorHolder* result, Common::ErrorHolder& holder, const Common::LineTag& tag);

} // namespace File
