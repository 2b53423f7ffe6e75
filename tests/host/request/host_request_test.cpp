/*
 * Checks how the raw parts of an incoming request become the Http::Request that handlers see:
 * query fields, header names, the peer's address and method names. MakeRequest fills an
 * IncomingRequest and converts it in memory, without a connection. Visited and Header then read
 * the result back through the public interface.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "services/http/host_request.h"

namespace
{

using StandIn::Fields;

class FieldRecorder : public Http::UriFieldVisitor
{
public:
    void OnField(const std::string& name, const std::string& value) override
    {
        // Recorded before the throw, so the field that stops the visit is still in seen.
        seen.emplace_back(name, value);
        if (name == stopAt)
            throw std::runtime_error("stop");
    }
    Fields seen;
    // A name that none of the queries contains, so by default the visit runs to its end. An empty
    // string would not do, because "=v" yields a field with an empty name.
    std::string stopAt = "\x01";
};

Fields Visited(const Http::UriQuery& query)
{
    FieldRecorder recorder;
    query.Visit(recorder);
    return recorder.seen;
}

std::unique_ptr<StandIn::HostRequest> MakeRequest(const std::string& query, Fields headers = {},
                                                  const std::string& peer = "127.0.0.1")
{
    StandIn::IncomingRequest incoming;
    incoming.id = 17;
    incoming.method = Http::kPost;
    incoming.path = "/api/x";
    incoming.query = query;
    incoming.headers = std::move(headers);
    incoming.peerAddress = peer;
    return StandIn::MakeHostRequest(incoming);
}

TEST(HostQuery, KeepsOrderAndRepeatsAndDecodes)
{
    struct Case
    {
        const char* raw;
        Fields fields;
    };
    // Fields are split before they are decoded, so %3d and %26 become "=" and "&" inside a value.
    // Only the first "=" separates, which gives "name" the value "a=b". Empty pieces between "&"
    // are dropped, and broken escapes such as %zz or %4 stay as written. A decoded %00 is a real
    // zero byte, hence the explicit length of 3.
    const Case cases[] = {
        {"", {}},
        {"b=2&a=1&b=3", {{"b", "2"}, {"a", "1"}, {"b", "3"}}},
        {"empty=&flag&=v", {{"empty", ""}, {"flag", ""}, {"", "v"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"p=%2Fhome%2Fa%20b&q=x+y&r=%41%3d%26", {{"p", "/home/a b"}, {"q", "x y"}, {"r", "A=&"}}},
        {"n%61me=a=b", {{"name", "a=b"}}},
        {"bad=%zz%4&pct=%", {{"bad", "%zz%4"}, {"pct", "%"}}},
        {"utf=%C3%A9&nul=a%00b", {{"utf", "\xC3\xA9"}, {"nul", std::string("a\0b", 3)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.raw);
        const auto request = MakeRequest(c.raw);
        const Http::Uri& uri = request->GetUri();
        // The query text itself stays undecoded, just as it was sent.
        EXPECT_EQ(c.raw, uri.GetQuery());
        EXPECT_EQ(c.fields, Visited(uri.GetQueryParameters()));
        EXPECT_EQ(c.fields.size(), uri.GetQueryParameters().Count());
    }
}

TEST(HostQuery, GetFindsTheFirstFieldOfANameExactly)
{
    const auto request = MakeRequest("limit=5&Limit=6&limit=7");
    const Http::UriQuery& query = request->GetUri().GetQueryParameters();
    std::string value = "kept";
    // Names are compared with their case, and a miss leaves the caller's value alone.
    EXPECT_FALSE(query.Get("LIMIT", value));
    EXPECT_EQ("kept", value);
    ASSERT_TRUE(query.Get("limit", value));
    EXPECT_EQ("5", value);
}

TEST(HostQuery, AnExceptionOfTheVisitorEndsTheVisit)
{
    const auto request = MakeRequest("a=1&b=2&c=3");
    FieldRecorder recorder;
    recorder.stopAt = "b";
    EXPECT_THROW(request->GetUri().GetQueryParameters().Visit(recorder), std::runtime_error);
    // The exception passes through Visit, and c is never reached.
    EXPECT_EQ((Fields{{"a", "1"}, {"b", "2"}}), recorder.seen);
}

TEST(HostQuery, AddQueryParameterExtendsTextAndFields)
{
    auto request = MakeRequest("");
    Http::Uri& uri = request->GetUri();
    uri.AddQueryParameter("a=1");
    uri.AddQueryParameter("b=%20");
    // The separator is added only from the second parameter on. The text keeps %20, while the
    // parsed field holds a space.
    EXPECT_EQ("a=1&b=%20", uri.GetQuery());
    EXPECT_EQ((Fields{{"a", "1"}, {"b", " "}}), Visited(uri.GetQueryParameters()));
}

std::string Header(const Http::Request& request, const std::string& name)
{
    std::string value;
    // The marker keeps a missing header apart from one with an empty value.
    return request.GetHeaders().Get(name, value) ? value : "<absent>";
}

TEST(HostRequest, CanonicalisesKnownHeaderNamesAndJoinsRepeats)
{
    const auto request = MakeRequest("", {{"authorization", "Bearer t"},
                                          {"CONTENT-TYPE", "application/json"},
                                          {"x-custom", "1"},
                                          {"Accept", "a"},
                                          {"accept", "b"}});
    EXPECT_EQ("Bearer t", Header(*request, "Authorization"));
    // A known name is stored in its usual spelling and looked up exactly, so the spelling that was
    // sent no longer finds it.
    EXPECT_EQ("<absent>", Header(*request, "authorization"));
    EXPECT_EQ("application/json", Header(*request, "Content-Type"));
    EXPECT_EQ("1", Header(*request, "x-custom")) << "unknown names stay as sent";
    // Both spellings become the same name, and their values are joined in the order sent.
    EXPECT_EQ("a, b", Header(*request, "Accept"));
}

TEST(HostRequest, RemoteAddressComesFromThePeerOnly)
{
    const struct
    {
        const char* name;
        const char* value;
    } sent[] = {{"X-Remote-IP", "127.0.0.1"}, {"x-remote-ip", "::1"}, {"X-REMOTE-IP", "127.0.0.1"}};
    for (const auto& header : sent)
    {
        SCOPED_TRACE(header.name);
        // The header claims a loopback address while the connection comes from 10.1.2.3.
        const auto request = MakeRequest("", {{header.name, header.value}}, "10.1.2.3");
        // The peer's address wins even when the sender used the exact name, and the other
        // spellings do not survive beside it.
        EXPECT_EQ("10.1.2.3", Header(*request, "X-Remote-IP"));
        EXPECT_EQ("<absent>", Header(*request, "x-remote-ip"));
        EXPECT_EQ("<absent>", Header(*request, "X-REMOTE-IP"));
    }
}

TEST(HostRequest, CarriesIdMethodPathAndBody)
{
    StandIn::IncomingRequest incoming;
    incoming.id = 5;
    incoming.method = Http::kPut;
    incoming.path = "/a/b";
    incoming.query = "x=1";
    incoming.body = "{}";
    const auto request = StandIn::MakeHostRequest(incoming);
    EXPECT_EQ(5u, request->GetId());
    EXPECT_EQ(Http::kPut, request->GetMethod());
    const Http::UriPath path = request->GetUri().GetPath();
    EXPECT_EQ("/a/b", path.text1);
    EXPECT_EQ("", path.text4);
    EXPECT_EQ(2u, request->GetBody()->Size());
    // A request without a body still has a body object, of size 0.
    EXPECT_EQ(0u, MakeRequest("")->GetBody()->Size());
}

TEST(HostMethods, NamesAndNumbersRoundTrip)
{
    // The sixteen numbers 0 to 15 each have a name that parses back to the same number.
    for (uint8_t number = 0; number < 16; ++number)
    {
        Http::Method parsed = Http::kGet;
        ASSERT_TRUE(StandIn::ParseMethod(StandIn::MethodName(number), parsed));
        EXPECT_EQ(number, parsed);
    }
    Http::Method parsed = Http::kPut;
    EXPECT_FALSE(StandIn::ParseMethod("get", parsed));
    // Parsing is case-sensitive, and a failure leaves the output as it was.
    EXPECT_EQ(Http::kPut, parsed);
    // 16 is the first number past the named ones.
    EXPECT_STREQ("UNKNOWN", StandIn::MethodName(16));
}

} // namespace
