/*
 * Turns failed directory operations into thrown errors, mostly wrapped in a general directory
 * error that keeps the original as its cause.
 */
#include "core/include/file/dir_errors.h"

#include "core/common/resources.h"
#include "file/dir.h"

namespace File
{

Common::Error MakeDirError(const Common::Error& cause, const Common::LineTag& tag)
{
    Common::Error error =
        Common::Error::CreateWithWideMessage(kDirOperationFailed, Resources::GetText(7408), tag);
    error.SetCause(cause);
    return error;
}

void CheckDirError(Common::ErrorHolder& object, const Common::LineTag& tag)
{
    const uint32_t code = object.Get().Code();
    // The end of the data is no failure and stays in the holder for the caller to see.
    if (code != 0 && code != kEndOfData)
        Common::ThrowError(MakeDirError(object.Take(), tag));
}

bool IsDirOk(const Common::LineTag& tag, Common::ErrorHolder& object)
{
    CheckDirError(object, tag);
    // Other errors have been thrown by now, so false means the end of the data.
    return object.Get().Code() == 0;
}

void ThrowIfError(Common::ErrorHolder* result, Common::ErrorHolder& holder, const Common::LineTag& tag)
{
    // With a `result`, the holder's error is taken but plays no part; without one, the function
    // always throws.
    const Common::Error taken = holder.Take();
    if (result)
    {
        if (result->Get().Code() != 0)
            Common::ThrowError(MakeDirError(result->Take(), tag));
        return;
    }
    if (taken.Code() != 0)
        Common::ThrowError(taken);
    Common::ThrowError(Common::Error::CreateWithWideMessage(kDirOperationFailed, Resources::GetText(7408), tag));
}

} // namespace File
