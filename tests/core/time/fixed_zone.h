#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Sets the process's time zone (a POSIX TZ rule) for the life of the object.
class FixedZone
{
public:
    explicit FixedZone(const char* rule)
    {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (previous)
            previous_ = previous;
        setenv("TZ", rule, 1);
        tzset();
    }

    ~FixedZone()
    {
        if (hadPrevious_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

// Zones without tz data: two hours east of UTC, five and a half hours west, and central Europe with
// its summer time (last Sunday of March 01:00 UTC to last Sunday of October 01:00 UTC).
inline constexpr char kEastTwo[] = "XST-2";
inline constexpr char kWestFiveThirty[] = "YST+5:30";
inline constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
