#pragma once

#include <cstdint>
#include <ctime>

namespace Common
{

// A point in time: broken-down calendar fields and seconds since 1970 kept side by side, a sub-second
// part and a kind telling whether the fields are local time (kLocal) or UTC (any other kind).
class DateTime
{
public:
    static constexpr int32_t kLocal = 1;
    static constexpr int32_t kUtc = 2;

    static constexpr int64_t kInvalidSeconds = INT64_MIN;
    static constexpr int64_t kMinSeconds = -11644473600LL;   // 1601-01-01T00:00:00
    static constexpr int64_t kMaxSeconds = 922337189107199LL; // 29229671-12-31T23:59:59

    // An invalid UTC value.
    DateTime();
    // The instant `seconds` since 1970, broken down as local time (kLocal) or UTC.
    DateTime(int32_t kind, int64_t seconds, uint32_t nanoseconds);
    // Calendar fields; month counts from 1. Every field may lie outside its range and is carried.
    DateTime(int32_t kind, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
             int32_t second, int64_t nanoseconds, int32_t isdst);

    // The clock, as UTC with whole milliseconds.
    static DateTime Now();
    // 1970-01-01T00:00:00 UTC.
    static const DateTime& Epoch();

    // Adds the milliseconds in place.
    DateTime& operator+(int64_t milliseconds);
    int64_t DifferenceMs(const DateTime& rhs) const;
    // -1, 0 or 1; an invalid value sorts before every valid one.
    int Compare(const DateTime& rhs) const;

    bool IsValid() const { return seconds_ != kInvalidSeconds; }
    void SetInvalid();

    int32_t Kind() const { return kind_; }
    int64_t Seconds() const { return seconds_; }
    uint32_t Nanoseconds() const { return nanoseconds_; }
    const struct tm& Fields() const { return tm_; }

    int32_t Millisecond() const;
    int32_t Second() const;
    int32_t Minute() const;
    int32_t Hour() const;
    int32_t Day() const;
    int32_t Month() const; // 1-12
    int32_t Year() const;  // full year

private:
    void AddNanoseconds(int64_t amount, int32_t isdst);
    void AddMilliseconds(int64_t amount);
    void AddSeconds(int64_t amount, int32_t isdst);
    void AddDays(int64_t amount, int32_t isdst);
    void Renormalise(int32_t isdst);
    bool ConvertFields();

    struct tm tm_;
    int64_t seconds_;
    uint32_t nanoseconds_;
    int32_t kind_;
};

} // namespace Common
