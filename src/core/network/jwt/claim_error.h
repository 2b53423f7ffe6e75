#pragma once

#include "core/common/error.h"

namespace Network
{
namespace JWT
{

// Error kind of a missing claim: a wide message plus the name of the claim, the property "field".
extern const Common::ErrorKind ClaimErrorKind;

// Record of the claim kind: the field word follows the message word, on the same rule.
struct ClaimErrorRecord : Common::ErrorInfo::WithMessage
{
    uint64_t field;
};

// A missing-claim error (code 0x27B0006) naming the claim.
Common::Error MakeClaimError(const char16_t* message, const char* field, const Common::LineTag& tag);

} // namespace JWT
} // namespace Network
