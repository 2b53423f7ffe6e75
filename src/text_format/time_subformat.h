#pragma once

#include <cstdint>
#include <memory>

#include "core/common/time/time_format.h"
#include "text_format/subformat.h"

namespace TextFormat
{

// "date", "time" and "date_time": a date-time in the option's style ("full", "long" or "short").
class TimeSubformat final : public Subformat
{
public:
    enum Kind : uint32_t
    {
        kDate = 0,
        kTime = 1,
        kDateTime = 2,
    };

    explicit TimeSubformat(Kind kind) : kind_(kind) {}

    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    const Kind kind_;
    uint32_t style_ = 0;
    std::unique_ptr<Common::TimeFormat> format_;
};

// Durations as hours, minutes and seconds: "h:m:s" without padding; milliseconds are dropped.
class TimeSpanFormat
{
public:
    virtual ~TimeSpanFormat() = default;
    virtual Common::String Format(uint32_t milliseconds) const = 0;

    static std::unique_ptr<TimeSpanFormat> Create();
};

// "time_span": a numeric argument as a duration in milliseconds (its low 32 bits); options are ignored.
class TimeSpanSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    std::unique_ptr<TimeSpanFormat> format_;
};

} // namespace TextFormat
