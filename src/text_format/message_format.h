#pragma once

#include <cstdint>
#include <memory>

#include "core/common/string.h"
#include "text_format/argument.h"

namespace TextFormat
{

// Fills the placeholders {index}, {index,name}, {index,name,option} and {index,name,option,option}
// of a UTF-16 pattern with typed arguments. U+F800 quotes. Problems are reported through the safe
// assertion and formatting goes on. Not for use by two threads at once.
class MessageFormat
{
public:
    virtual ~MessageFormat() = default;

    virtual Common::String Format(const Common::String& pattern, const Argument* arguments, uint32_t count) = 0;

    static std::unique_ptr<MessageFormat> Create();
};

} // namespace TextFormat
