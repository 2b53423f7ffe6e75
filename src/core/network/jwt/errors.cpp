/*
 * Makes and throws the errors of token handling from a code and the number of a localised text,
 * marked with the tag the caller gives.
 */
#include "core/network/jwt/errors.h"

#include "core/common/resources.h"

namespace Network
{
namespace JWT
{

Common::Error MakeLocalisedError(uint32_t code, uint32_t messageNumber, const Common::LineTag& tag)
{
    return Common::Error::CreateWithWideMessage(code, Resources::GetText(messageNumber), tag);
}

void ThrowLocalised(uint32_t code, uint32_t messageNumber, const Common::LineTag& tag)
{
    throw MakeLocalisedError(code, messageNumber, tag);
}

void ThrowInvalidTokenFrom(const std::exception& failure, const Common::LineTag& tag)
{
    Common::Error error = MakeLocalisedError(kInvalidToken, kMsgInvalidToken, tag);
    // The cause keeps the exception's what() text under a code of its own, beneath the localised
    // message.
    error.SetCause(Common::Error::CreateWithMessage(kStandardException, failure.what(), tag));
    throw error;
}

} // namespace JWT
} // namespace Network
