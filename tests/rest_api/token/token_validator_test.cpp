/*
 * Pins how the validator turns the host's answer about a token into scope claims, a payload or an
 * exception. A scripted client plays the host: a test sets its entries and an optional error,
 * calls the validator, then compares the result and the tokens the client received. Host errors
 * must come through as the same record, and failed calls must leave the caller's claims alone. The
 * payload built directly is held against the one made by way of the claims document.
 */
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "core/common/error_text.h"
#include "core/jwt/jwt_test_util.h"
#include "core/network/jwt/api.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "services/identity/token_client.h"

namespace
{

using Entry = StandIn::ScriptedQuorinClient::Entry;
using JwtTest::ErrorOf;

// A parse failure is reported without ending the test, so a typing error in an expected text shows
// up together with the comparison it spoils.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
    return value;
}

std::string Compact(const Json::Value& value)
{
    // FastWriter ends its output with a newline, hence the "\n" in the expected texts.
    return Json::FastWriter().write(value);
}

// Each call makes a new record. Tests that compare Head() therefore keep one error in a variable
// and script that one.
Common::Error HostError()
{
    return Common::Error::CreateWithMessage(0x7F00001, "the token has expired", COMMON_LINE_TAG());
}

// A record with code 0: the host's way of saying success with a record.
Common::Error ZeroCodeRecord()
{
    // The record is created with code 1 and then changed in place, which leaves an error that has
    // a record but a zero code.
    Common::Error error = Common::Error::Create(1, COMMON_LINE_TAG());
    error.Head()->code = 0;
    return error;
}

class QuorinValidatorTest : public ::testing::Test
{
protected:
    // The client must be declared before the validator, which is initialised with its address:
    // members are built in this order and destroyed in reverse.
    StandIn::ScriptedQuorinClient client;
    Http::QuorinValidator validator{&client};
};

TEST_F(QuorinValidatorTest, EntriesBecomeScopeObjectsInCallOrder)
{
    // An entry holds tid, rn, a third text and role. The third text has no place in the claims; X
    // and Y are capitals that occur nowhere else in the output, so searching for them finds a leak
    // under any member name.
    client.Script({{"T", "generic", "X", "readonly"}, {"T", "filesystem", "Y", "readwrite"}});
    Json::Value claims;
    validator.ValidateAndQueryClaims("tok", claims);
    EXPECT_EQ(claims, Parse(R"({"scope":[{"tid":"T","role":"readonly","rn":"generic"},
                                          {"tid":"T","role":"readwrite","rn":"filesystem"}]})"));
    const std::string text = Compact(claims);
    EXPECT_EQ(text.find('X'), std::string::npos);
    EXPECT_EQ(text.find('Y'), std::string::npos);
    EXPECT_EQ(client.Tokens(), std::vector<std::string>{"tok"});
}

TEST_F(QuorinValidatorTest, NoEntriesGiveAnEmptyScopeArray)
{
    // A null value is a valid start: it becomes an object, and scope is an empty array, not null
    // or absent.
    Json::Value claims;
    validator.ValidateAndQueryClaims("tok", claims);
    EXPECT_EQ(Compact(claims), "{\"scope\":[]}\n");
}

TEST_F(QuorinValidatorTest, OtherClaimMembersStayAndScopeIsReplaced)
{
    client.Script({{"T", "generic", "", "readonly"}});
    // The old scope is not even an array, and it is replaced without complaint while "a" survives.
    Json::Value claims = Parse(R"({"a":1,"scope":5})");
    validator.ValidateAndQueryClaims("tok", claims);
    EXPECT_EQ(claims, Parse(R"({"a":1,"scope":[{"tid":"T","role":"readonly","rn":"generic"}]})"));
}

TEST_F(QuorinValidatorTest, HostErrorIsThrownUnchangedAndClaimsAreUntouched)
{
    const Common::Error hostError = HostError();
    // Entries and error are scripted together, so the error has to win and the usable entry must
    // not reach the claims.
    client.Script({{"T", "generic", "", "readonly"}}, hostError);
    Json::Value claims = Parse(R"({"a":1})");
    const Common::Error thrown = ErrorOf([&] { validator.ValidateAndQueryClaims("tok", claims); });
    EXPECT_EQ(thrown.Head(), hostError.Head()); // the same record, no wrapper
    EXPECT_EQ(claims, Parse(R"({"a":1})"));
    EXPECT_EQ(ErrorOf([&] { validator.Validate("tok"); }).Head(), hostError.Head());
}

TEST_F(QuorinValidatorTest, RecordWithCodeZeroCountsAsSuccess)
{
    client.Script({{"T", "generic", "", "readonly"}}, ZeroCodeRecord());
    Json::Value claims;
    EXPECT_NO_THROW(validator.ValidateAndQueryClaims("tok", claims));
    EXPECT_EQ(claims["scope"].size(), 1u);
    EXPECT_NO_THROW(validator.Validate("tok"));
}

TEST_F(QuorinValidatorTest, EveryCallAsksTheHost)
{
    Json::Value claims;
    validator.ValidateAndQueryClaims("first", claims);
    // The token accepted a moment ago is now refused, so an earlier answer is not reused. Script
    // changes the answers but keeps the list of received tokens, which is why all three calls
    // appear below.
    client.Script({}, HostError());
    EXPECT_TRUE(ErrorOf([&] { validator.ValidateAndQueryClaims("first", claims); }).Failed());
    client.Script({{"T", "generic", "", "readonly"}});
    validator.Validate("second");
    EXPECT_EQ(client.Tokens(), (std::vector<std::string>{"first", "first", "second"}));
    EXPECT_EQ(Compact(claims), "{\"scope\":[]}\n");
}

// The payload made straight from the host's entries is the one the claims reader makes of the claims
// document: the same entries, or the same error (code, text, tag, field) for an unusable one.
TEST_F(QuorinValidatorTest, PayloadEqualsTheClaimsReadersOfTheClaims)
{
    // Covers no entries, a two-byte UTF-8 character, blank fields, the byte FF, which is invalid
    // in UTF-8, and a bad entry after a good one. The explicit length 9 keeps the zero byte in the
    // role; without it the string would end at "read".
    const std::vector<std::vector<Entry>> scripts = {
        {},
        {{"T", "generic", "X", "readonly"}, {"T\xC3\xA9", "", "Y", "readwrite"}},
        {{"", "generic", "", "readonly"}},
        {{"T", "generic", "", ""}},
        {{"T", "gen\xFFric", "", "readonly"}},
        {{"T", "generic", "", std::string("read\0only", 9)}},
        {{"T", "generic", "", "readonly"}, {"", "", "", ""}},
    };
    for (const auto& script : scripts)
    {
        client.Script(script);
        Json::Value claims;
        // Runs outside ErrorOf on purpose: writing the claims must succeed for every script, and
        // only making a payload judges the entries.
        validator.ValidateAndQueryClaims("tok", claims);
        std::unique_ptr<Network::JWT::Payload> expected;
        const Common::Error expectedError = ErrorOf([&] { expected = Network::JWT::MakePayload(claims); });
        std::unique_ptr<Network::JWT::Payload> payload;
        const Common::Error error = ErrorOf([&] { payload = validator.ValidateAndMakePayload("tok"); });
        const std::string shown = Compact(claims);
        // Has to stop the test on a mismatch, because the lines below dereference both payloads,
        // and a failed call leaves its pointer null.
        ASSERT_EQ(error.Failed(), expectedError.Failed()) << shown;
        if (error.Failed())
        {
            EXPECT_EQ(Common::FormatErrorText(error), Common::FormatErrorText(expectedError)) << shown;
            continue;
        }
        ASSERT_EQ(payload->scopes.size(), expected->scopes.size()) << shown;
        for (std::size_t i = 0; i < payload->scopes.size(); ++i)
        {
            EXPECT_EQ(payload->scopes[i].tid, expected->scopes[i].tid) << shown;
            EXPECT_EQ(payload->scopes[i].rn, expected->scopes[i].rn) << shown;
            EXPECT_EQ(payload->scopes[i].role, expected->scopes[i].role) << shown;
            // The third text, X in the second script, must not turn up in rp or rs either.
            EXPECT_TRUE(payload->scopes[i].rp.empty() && payload->scopes[i].rs.empty()) << shown;
        }
    }
    const Common::Error hostError = HostError();
    // The host's error comes first even when the entry has a blank tid.
    client.Script({{"", "generic", "", "readonly"}}, hostError);
    EXPECT_EQ(ErrorOf([&] { validator.ValidateAndMakePayload("tok"); }).Head(), hostError.Head());
}

} // namespace
