#pragma once

#include <cstdint>
#include <exception>

#include "core/common/error.h"
#include "core/common/line_tag.h"

namespace Network
{
namespace JWT
{

// Codes of token handling.
constexpr uint32_t kUnsupportedAlgorithm = 0x27B0001;
constexpr uint32_t kUnusableKey = 0x27B0002;
constexpr uint32_t kSignatureStepFailed = 0x27B0003;
constexpr uint32_t kInvalidToken = 0x27B0006;
constexpr uint32_t kTokenExpired = 0x27B0007;
constexpr uint32_t kTokenNotYetValid = 0x27B0008;
constexpr uint32_t kWrongAudience = 0x27B0009;
constexpr uint32_t kWrongIssuer = 0x27B000A;
// Cause record carrying the text of a standard exception met while a token is read.
constexpr uint32_t kStandardException = 0x27A0001;

// Localised messages of token handling.
constexpr uint32_t kMsgWrongAudience = 7972;
constexpr uint32_t kMsgExpired = 7973;
constexpr uint32_t kMsgSignatureStep = 7974;
constexpr uint32_t kMsgUnusableKey = 7975;
constexpr uint32_t kMsgWrongIssuer = 7978;
constexpr uint32_t kMsgInvalidToken = 7979;
constexpr uint32_t kMsgMissingClaim = 7980;
constexpr uint32_t kMsgNotYetValid = 7981;
constexpr uint32_t kMsgUnsupportedAlgorithm = 7982;

// An error with the localised text of the message number.
Common::Error MakeLocalisedError(uint32_t code, uint32_t messageNumber, const Common::LineTag& tag);

[[noreturn]] void ThrowLocalised(uint32_t code, uint32_t messageNumber, const Common::LineTag& tag);

// The invalid-token error with the exception's text as its cause, both at the tag.
[[noreturn]] void ThrowInvalidTokenFrom(const std::exception& failure, const Common::LineTag& tag);

} // namespace JWT
} // namespace Network
