/*
 * Checks how UTC seconds and DateTime values are written to JSON: a valid time becomes ISO text
 * with three decimals and a Z, and a time outside the range becomes JSON null.
 */
#include <gtest/gtest.h>

#include "core/common/time/datetime.h"
#include "enterprise/rest_api/common/http_format.h"

namespace
{

TEST(TimeJson, UtcSecondsAsIsoText)
{
    struct Case
    {
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1614834367, "2021-03-04T05:06:07.000Z"},
        {-11644473600LL, "1601-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases)
    {
        const Json::Value value = RestApi::TimeToJson(c.seconds);
        ASSERT_TRUE(value.isString()) << c.seconds;
        EXPECT_EQ(value.asString(), c.text);
    }
}

TEST(TimeJson, InvalidTimesAreNull)
{
    Common::DateTime invalid;
    invalid.SetInvalid();
    EXPECT_TRUE(RestApi::DateTimeToJson(invalid).isNull());
    // One second before 1601-01-01T00:00:00Z, the earliest time that the table above accepts.
    EXPECT_TRUE(RestApi::TimeToJson(-11644473601LL).isNull());
    EXPECT_TRUE(RestApi::TimeToJson(INT64_MIN).isNull());
}

TEST(TimeJson, MillisecondsOfTheDateTimeAreWritten)
{
    // Of the fraction 123456789 only the leading 123 reaches the text.
    const Common::DateTime time(Common::DateTime::kUtc, 1614834367, 123456789);
    EXPECT_EQ(RestApi::DateTimeToJson(time).asString(), "2021-03-04T05:06:07.123Z");
}

} // namespace
