#pragma once

#include <memory>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/string.h"
#include "text_format/subformat.h"

namespace TextFormat
{

// Writes an error's whole chain: per record its message, code, properties and source location.
class ErrorFormat
{
public:
    virtual ~ErrorFormat() = default;
    virtual Common::String Format(const Common::Error& error) const = 0;

    static std::unique_ptr<ErrorFormat> Create();
};

// Writes a GUID as its 36-character upper-case text.
class GuidFormat
{
public:
    virtual ~GuidFormat() = default;
    virtual Common::String Format(const Common::Guid& guid) const = 0;

    static std::unique_ptr<GuidFormat> Create();
};

// "error": writes an error argument with the error format; options are ignored.
class ErrorSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    std::unique_ptr<ErrorFormat> format_;
};

} // namespace TextFormat
