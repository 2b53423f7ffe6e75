#pragma once

#include <cstdint>
#include <vector>

#include "core/common/error.h"
#include "core/common/line_tag.h"

namespace Por
{

// Error codes of the toolkit (facility 0xfa).
constexpr uint32_t kTypeMismatchError = 0xfa000a;
constexpr uint32_t kNullTraitError = 0xfa000b;
constexpr uint32_t kPatternError = 0xfa000e;
constexpr uint32_t kUnitNotFoundError = 0xfa0020;

// The toolkit's exception: the same handle on an error chain, thrown under a type of its own.
class ModuleError : public Common::Error
{
public:
    explicit ModuleError(const Common::Error& error) noexcept : Common::Error(error) {}
};

namespace Detail
{

// A record of the toolkit's kind: a UTF-16 message (referenced when it lies in the text bundle, else
// copied) and the integer property "TraceLevel". The shared out-of-memory record when none can be made.
Common::Error MakeToolkitError(uint32_t code, const char16_t* message, const Common::LineTag& tag,
                               uint64_t traceLevel);

// Localised message number with its placeholders filled; empty when no text is available.
Common::String LocalisedText(uint32_t messageNumber, const std::vector<Common::String>& arguments = {});

} // namespace Detail

} // namespace Por
