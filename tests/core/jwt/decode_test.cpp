/*
 * Tests the reading of tokens without a key: the base64url decoder, the header, the claims of the
 * payload, and the checks on time, audience and issuer. Most tests wrap a JSON text into a token
 * and pass it to Decode with a null key, which leaves the signature part unread. Failures are
 * compared by code, message and the place that raised them, so the tables also fix the order in
 * which the steps give up. The last tests cover the claim error record, which carries the name of
 * the missing claim and owns copies of texts that do not come from the resource bundle.
 */
#include <json/reader.h>
#include <unistd.h>

#include <cstring>

#include "core/network/jwt/api.h"
#include "core/network/jwt/claim_error.h"
#include "core/network/jwt/json_text.h"
#include "jwt_test_util.h"

using namespace Network::JWT;
using JwtTest::ErrorOf;
using JwtTest::Expected;
using JwtTest::Token;

namespace
{

constexpr const char* kUnit = "core/network/jwt/api";
constexpr char kPlainHeader[] = R"({"alg":"HS256","typ":"JWT"})";

DecodeOptions NoTimeCheck()
{
    // Turning the time check off keeps tables that are not about time independent of the clock.
    DecodeOptions options;
    options.checkTime = false;
    return options;
}

std::unique_ptr<Payload> DecodeClaims(const std::string& payload,
                                      const DecodeOptions& options = NoTimeCheck())
{
    // The null key skips signature verification, so the token needs no valid third part.
    return Decode(Token(kPlainHeader, payload), nullptr, options);
}

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    std::string errors;
    // newCharReader hands over ownership of the reader, so it goes straight into a unique_ptr.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // A non-fatal check, because the fatal form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

std::string Bytes(const std::vector<uint8_t>& bytes)
{
    // Built from the range and not from a C string, so that zero bytes survive the comparison.
    return std::string(bytes.begin(), bytes.end());
}

TEST(JwtBase64, DecodesTheUrlAlphabetWithOptionalPaddingAndSkippedWhitespace)
{
    // Three symbols carry 18 bits, which make two bytes with two bits left over; two symbols carry
    // 12 bits and make one byte. In "-_-_" the values 62, 63, 62, 63 join to FB FF BF. A single
    // "=" is enough after either kind of short group, and white space is skipped anywhere.
    const struct
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE", "Ma"},
        {"TWE=", "Ma"},
        {"TQ", "M"},
        {"TQ=", "M"},
        {" T W\nF\tu\r", "Man"},
        {"TWE= \n\t", "Ma"},
        {"-_-_", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(FromBase64(c.text)), c.bytes) << '"' << c.text << '"';
}

TEST(JwtBase64, RefusesWhatIsNotBase64Url)
{
    // A lone symbol carries only 6 bits, less than a byte, so it cannot end a text. More than one
    // "=" is refused even where standard base64 would write two, as in "TQ==".
    const char* const cases[] = {
        "T",          // final group of one symbol
        "TWFuT",      // likewise after a full group
        "TQ==",       // a second "="
        "TWFu=",      // "=" after no symbol of a group
        "T=",         // "=" after one symbol
        "TWE=x",      // data after "="
        "+/+/",       // the standard alphabet
        "TW.u",       // other punctuation
        "TW\xc3\xa9", // bytes of 0x80 and above
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        JwtTest::ExpectFailure(ErrorOf([&] { FromBase64(text); }),
                               {kInvalidToken, kMsgInvalidToken, "FromBase64", 357}, kUnit);
    }
}

TEST(JwtDecode, FailureTable)
{
    // The rows follow the path of a token: splitting into three parts, base64, header, payload,
    // and then the required claims. Where a fifth value is given it is the code of the cause, for
    // failures that began as a standard exception from reading the JSON. A payload of null counts
    // as one without claims and fails on the missing user, while a string is refused as such. In a
    // scope entry tid is looked for before role, so a null entry is reported at the place for tid.
    const struct
    {
        const char* name;
        std::string token;
        Expected expected;
    } cases[] = {
        {"two parts", "a.b", {kInvalidToken, kMsgInvalidToken, "DecodeFull", 509}},
        {"four parts",
         Token(kPlainHeader, R"({"uid":"u"})") + ".x",
         {kInvalidToken, kMsgInvalidToken, "DecodeFull", 509}},
        {"header not base64url",
         "a+b." + JwtTest::Base64Url(R"({"uid":"u"})") + ".",
         {kInvalidToken, kMsgInvalidToken, "FromBase64", 357}},
        {"header not JSON",
         Token("{", R"({"uid":"u"})"),
         {kInvalidToken, kMsgInvalidToken, "DecodeHeader", 426}},
        {"header of a number",
         Token("5", R"({"uid":"u"})"),
         {kInvalidToken, kMsgInvalidToken, "DecodeHeader", 430}},
        {"alg of a number",
         Token(R"({"alg":5})", R"({"uid":"u"})"),
         {kInvalidToken, kMsgInvalidToken, "DecodeHeader", 434, kStandardException}},
        {"payload not JSON",
         Token(kPlainHeader, "{\"uid\":"),
         {kInvalidToken, kMsgInvalidToken, "DecodePayload", 474}},
        {"payload of a string",
         Token(kPlainHeader, "\"u\""),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466}},
        {"payload null",
         Token(kPlainHeader, "null"),
         {kInvalidToken, kMsgMissingClaim, "ValidatePayload", 366}},
        {"no sub and no uid",
         Token(kPlainHeader, R"({"email":"e"})"),
         {kInvalidToken, kMsgMissingClaim, "ValidatePayload", 366}},
        {"email of a number",
         Token(kPlainHeader, R"({"uid":"u","email":5})"),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466, kStandardException}},
        {"aud of a number",
         Token(kPlainHeader, R"({"uid":"u","aud":7})"),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466, kStandardException}},
        {"negative exp",
         Token(kPlainHeader, R"({"uid":"u","exp":-1})"),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466, kStandardException}},
        {"exp of a string",
         Token(kPlainHeader, R"({"uid":"u","exp":"1"})"),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466, kStandardException}},
        {"uid not UTF-8",
         Token(kPlainHeader, "{\"uid\":\"\xc3\x28\"}"),
         {kInvalidToken, kMsgInvalidToken, "Do", 200}},
        {"empty scope string",
         Token(kPlainHeader, R"({"uid":"u","scope":[""]})"),
         {kInvalidToken, kMsgInvalidToken, "Do", 226}},
        {"scope entry of a number",
         Token(kPlainHeader, R"({"uid":"u","scope":[5]})"),
         {kInvalidToken, kMsgInvalidToken, "Do", 222}},
        {"scope entry without role",
         Token(kPlainHeader, R"({"uid":"u","scope":[{"tid":"x"}]})"),
         {kInvalidToken, kMsgMissingClaim, "Do", 238}},
        {"scope entry without tid",
         Token(kPlainHeader, R"({"uid":"u","scope":[{"role":"r"}]})"),
         {kInvalidToken, kMsgMissingClaim, "Do", 232}},
        {"null scope entry",
         Token(kPlainHeader, R"({"uid":"u","scope":[null]})"),
         {kInvalidToken, kMsgMissingClaim, "Do", 232}},
        {"roles of an array element",
         Token(kPlainHeader, R"({"uid":"u","roles":[["a"]]})"),
         {kInvalidToken, kMsgInvalidToken, "FillPayload", 466, kStandardException}},
        // the first unusable claim in reading order is the one reported
        {"scope before uid",
         Token(kPlainHeader, R"({"uid":5,"scope":[7]})"),
         {kInvalidToken, kMsgInvalidToken, "Do", 222}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With a null key and no time check, what remains to fail is the reading of the token
        // itself.
        JwtTest::ExpectFailure(ErrorOf([&] { Decode(c.token, nullptr, NoTimeCheck()); }), c.expected, kUnit);
    }
}

TEST(JwtDecode, ClaimErrorsNameTheMissingClaim)
{
    // An empty tid counts as missing. A missing user is named "sub|uid", since either of the two
    // claims would do.
    const struct
    {
        std::string payload;
        const char* field;
    } cases[] = {
        {"null", "sub|uid"},
        {R"({"uid":"u","scope":[{"tid":"x"}]})", "role"},
        {R"({"uid":"u","scope":[{"role":"r","tid":""}]})", "tid"},
    };
    for (const auto& c : cases)
    {
        const Common::Error error = ErrorOf([&] { DecodeClaims(c.payload); });
        // Fatal, because Head is dereferenced next and a decode that succeeded has no error to
        // look at.
        ASSERT_TRUE(error.Failed()) << c.payload;
        // Kinds are compared by address: there is one ClaimErrorKind object and the record points
        // to it.
        EXPECT_EQ(error.Head()->kind, &ClaimErrorKind);
        EXPECT_STREQ(error.Head()->StringProperty("field"), c.field);
    }
}

TEST(JwtDecode, ExceptionCauseCarriesTheExceptionText)
{
    const Common::Error error = ErrorOf([] { DecodeClaims(R"({"uid":"u","email":5})"); });
    const Common::Error cause = error.Cause();
    ASSERT_EQ(cause.Code(), kStandardException);
    // The text is the JSON library's own and reaches the cause unchanged, so a rewording in that
    // library would show up here.
    EXPECT_EQ(cause.Message(), u"Type is not convertible to string");
    // The cause carries the same place as the outer error, the point in FillPayload where the
    // failure is reported.
    EXPECT_EQ(cause.Head()->tag.line, 466u);
}

TEST(JwtDecode, ThirdPartIsNotReadWithoutKey)
{
    EXPECT_NO_THROW(Decode(Token(kPlainHeader, R"({"uid":"u"})", ""), nullptr, NoTimeCheck()));
    // The third part contains "+" and blanks before its end. "+" would make FromBase64 fail, so
    // success shows that the part is not decoded.
    EXPECT_NO_THROW(Decode(Token(kPlainHeader, R"({"uid":"u"})", "+not base64+"), nullptr, NoTimeCheck()));
}

TEST(JwtDecode, HeaderMembers)
{
    // HS256 stands in when alg is absent or an empty array, but an empty string is kept as it is.
    // A boolean is read as its text. irn accepts a single string, an array or an object; an object
    // gives its values in key order, so {"y":"2","x":"1"} becomes "1", "2".
    struct Case
    {
        const char* header;
        std::string alg;
        Common::String iri;
        std::vector<Common::String> irn;
    } cases[] = {
        {"{}", "HS256", u"", {}},
        {"null", "HS256", u"", {}},
        {R"({"alg":"RS384","iri":"i","irn":["a","b"]})", "RS384", u"i", {u"a", u"b"}},
        {R"({"alg":"","irn":{"y":"2","x":"1"}})", "", u"", {u"1", u"2"}},
        {R"({"alg":[],"irn":"one"})", "HS256", u"", {u"one"}},
        {R"(/* comment */ {"alg":true})", "true", u"", {}},
    };
    for (const Case& c : cases)
    {
        // A fresh header for each case, so that nothing from the previous row can satisfy the
        // comparison.
        Header header;
        DecodeFull(Token(c.header, R"({"uid":"u"})"), nullptr, header, NoTimeCheck());
        EXPECT_EQ(header.alg, c.alg) << c.header;
        EXPECT_EQ(header.iri, c.iri) << c.header;
        EXPECT_EQ(header.irn, c.irn) << c.header;
    }
}

TEST(JwtClaims, ReadsEveryClaimByItsType)
{
    // Packs many accepted JSON types into one payload, among them a fraction and a boolean as
    // times, an object as a list and a boolean as text. "typ" has no counterpart in the payload
    // checks and must not cause an error.
    const std::unique_ptr<Payload> payload = DecodeClaims(R"({
        "iss": "issuer", "sub": "subject", "client_id": "client", "aud": ["b", "a", "b"],
        "exp": 1700000000, "nbf": 12.7, "iat": true, "isMemberOf": {"k": "g1", "j": "g2"},
        "impersonatorUid": "imp", "iamUserId": 18446744073709551615, "sid": "session",
        "sub_type": "user", "uid": "u1", "email": true, "name": "N\u00e9", "tenantId": "t",
        "tenantUUID": "tu", "jti": "id", "typ": "ignored",
        "scope": ["admin", {"tid": "T", "rn": "generic", "role": "readonly", "rp": "p", "rs": "s"}],
        "roles": [{"s": "x", "r": "admin"}, "plain", []]})");
    EXPECT_EQ(payload->issuer, u"issuer");
    EXPECT_EQ(payload->subject, u"subject");
    EXPECT_EQ(payload->registeredSubject, u"subject");
    EXPECT_EQ(payload->clientId, u"client");
    // The audience is a set, so the repeated "b" is kept once and the order in the token is lost.
    EXPECT_EQ(payload->audience, (std::set<Common::String>{u"a", u"b"}));
    EXPECT_EQ(payload->expiresAt.Seconds(), 1700000000);
    EXPECT_EQ(payload->expiresAt.Kind(), Common::DateTime::kUtc);
    // Fractions of a second are dropped, so 12.7 becomes 12; the boolean true counts as 1 second
    // below.
    EXPECT_EQ(payload->notBefore.Seconds(), 12);
    EXPECT_EQ(payload->issuedAt.Seconds(), 1);
    // For an object the values are taken and the keys j and k are ignored.
    EXPECT_EQ(payload->memberOf, (std::set<Common::String>{u"g1", u"g2"}));
    EXPECT_EQ(payload->impersonatorUid, u"imp");
    // The largest 64-bit value shows that the number does not pass through a signed or
    // floating-point type.
    EXPECT_EQ(payload->iamUserId, UINT64_MAX);
    EXPECT_EQ(payload->sessionId, u"session");
    EXPECT_EQ(payload->subjectType, u"user");
    EXPECT_EQ(payload->userId, u"u1");
    EXPECT_EQ(payload->email, u"true");
    EXPECT_EQ(payload->name, u"N\u00e9");
    EXPECT_EQ(payload->tenantId, u"t");
    EXPECT_EQ(payload->tenantUuid, u"tu");
    EXPECT_EQ(payload->tokenId, u"id");
    ASSERT_EQ(payload->scopes.size(), 2u);
    // A plain string in the scope array is short for an entry with that role and all other parts
    // empty, which is why it needs no tid.
    EXPECT_EQ(payload->scopes[0].role, u"admin");
    EXPECT_TRUE(payload->scopes[0].tid.empty() && payload->scopes[0].rn.empty());
    EXPECT_EQ(payload->scopes[1].tid, u"T");
    EXPECT_EQ(payload->scopes[1].rn, u"generic");
    EXPECT_EQ(payload->scopes[1].role, u"readonly");
    EXPECT_EQ(payload->scopes[1].rp, u"p");
    EXPECT_EQ(payload->scopes[1].rs, u"s");
    using Role = std::map<std::string, Common::String>;
    // Entries that are not objects give empty maps instead of being skipped, so the positions
    // still match the token.
    EXPECT_EQ(payload->roles, (std::vector<Role>{{{"r", u"admin"}, {"s", u"x"}}, {}, {}}));
}

TEST(JwtClaims, AbsentAndSingleValuedClaims)
{
    // Each row brings its own checks as a lambda without captures, which converts to a plain
    // function pointer. Empty arrays and objects count as absent times, unlike the string "1" in
    // the failure table, which is an error. A time of 2^64 - 1 wraps to -1, one second before
    // 1970. A single string is taken as a list of one for aud but not for scope, and an empty uid
    // is accepted as long as sub is there.
    const struct
    {
        const char* payload;
        void (*check)(const Payload&);
    } cases[] = {
        {R"({"uid":"u"})",
         [](const Payload& p)
         {
             EXPECT_TRUE(p.subject.empty() && p.registeredSubject.empty());
             EXPECT_FALSE(p.expiresAt.IsValid());
         }},
        {R"({"sub":"s","exp":[],"nbf":{},"aud":null,"scope":[]})",
         [](const Payload& p)
         {
             EXPECT_TRUE(p.userId.empty());
             EXPECT_FALSE(p.expiresAt.IsValid());
             EXPECT_FALSE(p.notBefore.IsValid());
             EXPECT_TRUE(p.audience.empty() && p.scopes.empty());
         }},
        {R"({"uid":"u","aud":"single","isMemberOf":false})",
         [](const Payload& p)
         {
             EXPECT_EQ(p.audience, std::set<Common::String>{u"single"});
             EXPECT_EQ(p.memberOf, std::set<Common::String>{u"false"});
         }},
        // numbers from 2^63 up lie before 1970; 2^63 itself is out of range
        {R"({"uid":"u","exp":18446744073709551615,"nbf":9223372036854775808})",
         [](const Payload& p)
         {
             EXPECT_EQ(p.expiresAt.Seconds(), -1);
             EXPECT_FALSE(p.notBefore.IsValid());
         }},
        {R"({"uid":"u","scope":"admin","roles":5})",
         [](const Payload& p) { EXPECT_TRUE(p.scopes.empty() && p.roles.empty()); }},
        {R"({"uid":"","sub":"s","email":""})", [](const Payload& p) { EXPECT_TRUE(p.email.empty()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.payload);
        c.check(*DecodeClaims(c.payload));
    }
}

TEST(JwtClaims, MakePayloadDoesNotAskForAUser)
{
    // MakePayload starts from parsed JSON and skips the demand for sub or uid that Decode makes.
    const std::unique_ptr<Payload> payload =
        MakePayload(ParseJson(R"({"scope":[{"tid":"t","role":"readonly","rn":"generic"}]})"));
    ASSERT_EQ(payload->scopes.size(), 1u);
    EXPECT_EQ(payload->scopes[0].rn, u"generic");
    EXPECT_TRUE(payload->userId.empty() && payload->subject.empty());

    // The rules for scope entries still hold: an empty tid is refused here too.
    const Common::Error error =
        ErrorOf([] { MakePayload(ParseJson(R"({"scope":[{"tid":"","role":"readonly","rn":"generic"}]})")); });
    EXPECT_STREQ(error.Head()->StringProperty("field"), "tid");
    // A payload that is an array is an invalid token on this path as well.
    EXPECT_EQ(ErrorOf([] { MakePayload(ParseJson("[1]")); }).Code(), kInvalidToken);
}

TEST(JwtClaims, TextsAreNeverReadFromNumbers)
{
    // Accepts any exception, because only the refusal matters here and not its type. A null value,
    // in contrast, reads as the empty text.
    for (const char* text : {"0", "1.5", "[\"a\"]", "{\"a\":\"b\"}"})
        EXPECT_ANY_THROW(ReadBytes(ParseJson(text))) << text;
    EXPECT_EQ(ReadBytes(ParseJson("\"7\"")), "7");
    EXPECT_EQ(ReadBytes(Json::Value()), "");
}

// The current time, read where at least 100 ms remain in its second and some have passed.
Common::DateTime NowInsideItsSecond()
{
    for (;;)
    {
        const Common::DateTime now = Common::DateTime::Now();
        // Waiting ends within a few rounds: a reading at 851 ms is retried near 951, which is
        // still too late, and then near 51, which is accepted.
        if (now.Millisecond() >= 50 && now.Millisecond() <= 850)
            return now;
        usleep(100 * 1000);
    }
}

std::string TimePayload(const char* claim, int64_t seconds)
{
    // The raw string ends with the opening quote of the claim name, so "exp" and 5 give
    // {"uid":"u","exp":5}.
    return std::string(R"({"uid":"u",")") + claim + "\":" + std::to_string(seconds) + "}";
}

TEST(JwtTime, ExpiryAndStartAtTheBoundarySecond)
{
    // The table is built around this one second S and has to finish before the clock leaves it.
    // One second later the rows with exp at S + 1, or at S with a leeway of 1, would have expired.
    const int64_t second = NowInsideItsSecond().Seconds();
    // The current time is S plus some milliseconds. An exp of S has passed, but with a leeway of 1
    // it counts as S + 1 and holds. An nbf of S + 3 with a leeway of 2 still lies at S + 1, in the
    // future, and is refused.
    const struct
    {
        const char* claim;
        int64_t offset;
        uint16_t leeway;
        uint32_t code; // 0: passes
        uint32_t line;
    } cases[] = {
        {"exp", 0, 0, kTokenExpired, 526}, // milliseconds of the current second have passed
        {"exp", 0, 1, 0, 0},
        {"exp", 1, 0, 0, 0},
        {"exp", -1, 1, kTokenExpired, 526},
        {"nbf", 1, 0, kTokenNotYetValid, 529},
        {"nbf", 1, 1, 0, 0},
        {"nbf", 0, 0, 0, 0},
        {"nbf", 3, 2, kTokenNotYetValid, 529},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.claim) + " " + std::to_string(c.offset) + " leeway " +
                     std::to_string(c.leeway));
        // The time check is on by default, so only the leeway has to be set.
        DecodeOptions options;
        options.leewaySeconds = c.leeway;
        const std::string payload = TimePayload(c.claim, second + c.offset);
        const Common::Error error = ErrorOf([&] { DecodeClaims(payload, options); });
        // Fatal, so the error's head is read below only when the expected failure took place.
        ASSERT_EQ(error.Code(), c.code);
        if (c.code)
        {
            EXPECT_EQ(error.Head()->tag.line, c.line);
        }
        // The same payload passes without the time check, so the failure above came from the clock
        // and not from reading the claim.
        EXPECT_FALSE(ErrorOf([&] { DecodeClaims(payload, NoTimeCheck()); }).Failed());
    }
}

TEST(JwtDecode, AudienceAndIssuerChecks)
{
    // The wanted audience has to equal one of the token's entries, with case taken into account,
    // so "A" does not match "a". A check is carried out when both the option and the claim have a
    // value. The audience and the issuer have separate error codes.
    const struct
    {
        const char* payload;
        Common::String audience;
        Common::String issuer;
        uint32_t code;
    } cases[] = {
        {R"({"uid":"u","aud":["a","b"],"iss":"i"})", u"b", u"i", 0},
        {R"({"uid":"u","aud":"a"})", u"a", u"", 0},
        {R"({"uid":"u","aud":["a","b"]})", u"c", u"", kWrongAudience},
        {R"({"uid":"u","aud":["a"]})", u"A", u"", kWrongAudience},
        {R"({"uid":"u"})", u"c", u"j", 0},
        {R"({"uid":"u","iss":"i"})", u"", u"j", kWrongIssuer},
        {R"({"uid":"u","iss":"i","aud":"x"})", u"", u"", 0},
    };
    for (const auto& c : cases)
    {
        DecodeOptions options = NoTimeCheck();
        options.audience = c.audience;
        options.issuer = c.issuer;
        EXPECT_EQ(ErrorOf([&] { DecodeClaims(c.payload, options); }).Code(), c.code) << c.payload;
    }
}

TEST(JwtClaimError, KindProperties)
{
    const Common::Error error = MakeClaimError(u"missing", "tid", Common::MakeLineTag("u", "f", 1));
    const Common::ErrorInfo* head = error.Head();
    EXPECT_EQ(error.Code(), kInvalidToken);
    EXPECT_EQ(error.Message(), u"missing");
    EXPECT_STREQ(head->StringProperty("field"), "tid");
    // Property names are matched with their case, and an unknown name gives null.
    EXPECT_EQ(head->StringProperty("Field"), nullptr);
    EXPECT_STREQ(head->StringProperty("$module"), Common::kModuleIdentifier);
    EXPECT_STREQ(head->PropertyNames(), "field,$module");
    // Asking for a property under the wrong type is no error; it gives 0 or null.
    EXPECT_EQ(head->IntProperty("field"), 0);
    EXPECT_EQ(head->WideProperty("field"), nullptr);

    // a shared head is cloned when a cause is attached; the clone keeps message and field
    Common::Error withCause = error;
    withCause.SetCause(Common::Error::Create(0x1234, Common::MakeLineTag("u", "f", 2)));
    // The first error still holds the old head, so its address cannot have been reused and
    // differing pointers prove a real copy.
    ASSERT_NE(withCause.Head(), head);
    EXPECT_EQ(withCause.Message(), u"missing");
    EXPECT_STREQ(withCause.Head()->StringProperty("field"), "tid");
}

TEST(JwtClaimError, BundleTextsAreReferencedOthersCopied)
{
    const char16_t* localised = Resources::GetText(kMsgMissingClaim);
    ASSERT_NE(localised, nullptr);
    const Common::Error referenced = MakeClaimError(localised, "sub|uid", Common::MakeLineTag("u", "f", 1));
    // The record stores the address of the bundle text as an integer, so equal addresses show that
    // the text was not copied.
    EXPECT_EQ(static_cast<const ClaimErrorRecord*>(referenced.Head())->message,
              reinterpret_cast<uintptr_t>(localised));

    // Writable arrays, so the originals can be overwritten once the error exists. Had it kept
    // pointers, it would now read "Xopied" and "gone".
    char16_t message[] = u"copied";
    char field[] = "role";
    const Common::Error copied = MakeClaimError(message, field, Common::MakeLineTag("u", "f", 1));
    message[0] = u'X';
    std::strcpy(field, "gone");
    EXPECT_EQ(copied.Message(), u"copied");
    EXPECT_STREQ(copied.Head()->StringProperty("field"), "role");
}

} // namespace
