#pragma once

#include <cstdint>
#include <utility>

#include "core/common/error.h"
#include "core/common/resources.h"

namespace Common
{

// A host value holder; a presence byte of 0 means the value is there.
template <typename T>
struct Optional
{
    uint8_t absent = 1;
    T value{};

    Optional() = default;
    Optional(T v) : absent(0), value(std::move(v)) {}

    bool HasValue() const { return absent == 0; }
    const T& Get() const
    {
        if (absent != 0)
        {
            static constexpr LineTag tag = MakeLineTag("core/common/optional.h", "Get", 64);
            ThrowError(Error::CreateWithWideMessage(MakeErrorCode(0xac, 1), Resources::GetText(4768), tag));
        }
        return value;
    }
};

} // namespace Common
