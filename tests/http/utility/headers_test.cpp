/*
 * Checks the header map, the query part of a URI and the copying of headers into a response.
 * Header contents are read back by passing a Recorder to Visit, which turns them into a list of
 * pairs, so a comparison covers names, values and order together. Failed lookups are given a
 * string with known text, to show that Get leaves it alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

class Recorder : public Http::HeaderVisitor
{
public:
    void Visit(const std::string& name, const std::string& value) override { seen.emplace_back(name, value); }
    Pairs seen;
};

Pairs Visited(const Http::Headers& headers)
{
    Recorder recorder;
    headers.Visit(recorder);
    return recorder.seen;
}

TEST(StdMapHeaders, AddKeepsSetReplacesAndNamesAreExact)
{
    Http::StdMapHeaders headers;
    EXPECT_TRUE(headers.Add("Content-Type", "text/plain"));
    EXPECT_FALSE(headers.Add("Content-Type", "application/json"));

    std::string value = "untouched";
    EXPECT_FALSE(headers.Get("content-type", value));
    EXPECT_EQ("untouched", value);
    ASSERT_TRUE(headers.Get("Content-Type", value));
    EXPECT_EQ("text/plain", value);

    headers.Set("Content-Type", std::string("application/json"));
    // Here name and value are both named strings, where the call above passed a literal and a
    // temporary; both forms have to replace the stored value.
    const std::string name = "Content-Type", json2 = "application/json2";
    headers.Set(name, json2);
    ASSERT_TRUE(headers.Get("Content-Type", value));
    EXPECT_EQ("application/json2", value);

    EXPECT_TRUE(headers.Add("content-type", "lower"));
    // The refused Add left no trace, and the lower-case name became a second entry beside the
    // first.
    EXPECT_EQ((Pairs{{"Content-Type", "application/json2"}, {"content-type", "lower"}}), Visited(headers));
}

TEST(StdMapHeaders, VisitsInByteOrderOfNames)
{
    Http::StdMapHeaders headers;
    for (const char* name : {"b", "a", "B", "X-Remote-IP", "Accept"})
        headers.Set(name, "v");
    Pairs expected;
    // Upper-case ASCII letters have smaller byte values than lower-case ones, so "X-Remote-IP"
    // comes before "a".
    for (const char* name : {"Accept", "B", "X-Remote-IP", "a", "b"})
        expected.emplace_back(name, "v");
    EXPECT_EQ(expected, Visited(headers));
}

TEST(StdMapHeaders, CopiesAnotherMapByVisitingIt)
{
    Http::StdMapHeaders source(Http::StdMapHeaders::Map{{"A", "1"}, {"B", "2"}});
    Http::StdMapHeaders target(Http::StdMapHeaders::Map{{"B", "old"}, {"C", "3"}});
    Http::CopyHeaders(source, target);
    // B is in both maps and takes the source's value, while C, which the source lacks, stays:
    // copying merges and does not clear the target.
    EXPECT_EQ((Pairs{{"A", "1"}, {"B", "2"}, {"C", "3"}}), Visited(target));

    Http::SimpleResponse response(200, source, nullptr);
    source.Set("A", "changed");
    EXPECT_EQ((Pairs{{"A", "1"}, {"B", "2"}}), Visited(response.GetHeaders())) << "the response holds a copy";
}

TEST(SimpleUri, AddQueryParameterJoinsWithAmpersand)
{
    Http::SimpleUri uri;
    uri.AddQueryParameter("a=1");
    uri.AddQueryParameter("b=%20");
    EXPECT_EQ("a=1&b=%20", uri.GetQuery());
}

TEST(StdMapUriQuery, HoldsNothing)
{
    class Failing : public Http::UriFieldVisitor
    {
        void OnField(const std::string&, const std::string&) override { ADD_FAILURE() << "visited a field"; }
    } visitor;
    Http::SimpleUri uri;
    // The text reaches the query string but not the parameter object, which still counts 0 fields
    // and does not find "a".
    uri.AddQueryParameter("a=1");
    const Http::UriQuery& query = uri.GetQueryParameters();
    query.Visit(visitor);
    std::string value = "kept";
    EXPECT_FALSE(query.Get("a", value));
    EXPECT_EQ("kept", value);
    EXPECT_EQ(0u, query.Count());
}

} // namespace
