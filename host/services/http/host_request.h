#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ext/include/http/utility/request.h"

namespace StandIn
{

using Fields = std::vector<std::pair<std::string, std::string>>;

// The query's fields in query order, repeats kept.
class HostUriQuery : public Http::UriQuery
{
public:
    void Visit(Http::UriFieldVisitor& visitor) const override;
    // The first field of the name.
    bool Get(const std::string& name, std::string& value) const override;
    void Clear() override { fields_.clear(); }
    std::size_t Count() const override { return fields_.size(); }

    void Append(const Fields& fields) { fields_.insert(fields_.end(), fields.begin(), fields.end()); }

private:
    Fields fields_;
};

// A URI whose query fields are parsed from its raw query text.
class HostUri : public Http::Uri
{
public:
    std::string GetScheme() const override { return scheme_; }
    void SetScheme(const std::string& scheme) override { scheme_ = scheme; }
    Http::UriAuthority GetAuthority() const override { return authority_; }
    void SetAuthority(const Http::UriAuthority& authority) override { authority_ = authority; }
    Http::UriPath GetPath() const override { return path_; }
    void SetPath(const Http::UriPath& path) override { path_ = path; }
    std::string GetQuery() const override { return query_; }
    void SetQuery(const std::string& query) override;
    void AddQueryParameter(const std::string& text) override;
    Http::UriQuery& GetQueryParameters() override { return parameters_; }
    const Http::UriQuery& GetQueryParameters() const override { return parameters_; }
    std::string GetFragment() const override { return fragment_; }
    void SetFragment(const std::string& fragment) override { fragment_ = fragment; }

private:
    std::string scheme_;
    Http::UriAuthority authority_;
    Http::UriPath path_;
    std::string query_;
    HostUriQuery parameters_;
    std::string fragment_;
};

class HostRequest : public Http::Request
{
public:
    HostRequest() : body_(new Http::BlockChainBody) {}

    uint64_t GetId() const override { return id_; }
    void SetId(uint64_t id) override { id_ = id; }
    std::string GetText() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }
    uint8_t GetFlag() const override { return flag_; }
    void SetFlag(uint8_t flag) override { flag_ = flag; }
    Http::Method GetMethod() const override { return method_; }
    void SetMethod(Http::Method method) override { method_ = method; }
    const Http::Uri& GetUri() const override { return uri_; }
    const Http::Headers& GetHeaders() const override { return headers_; }
    Http::Uri& GetUri() override { return uri_; }
    Http::Headers& GetHeaders() override { return headers_; }
    Http::Body* GetBody() const override { return body_.get(); }
    void SetBody(std::unique_ptr<Http::Body> body) override { Http::ReplaceBody(body_, std::move(body)); }

private:
    uint64_t id_ = 0;
    std::string text_;
    uint8_t flag_ = 0;
    Http::Method method_ = Http::kGet;
    HostUri uri_;
    Http::StdMapHeaders headers_;
    std::unique_ptr<Http::Body> body_;
};

// Splits a raw query at "&" and "=" and percent-decodes names and values ("+" reads as a space).
Fields ParseQuery(const std::string& query);

// The spelling the add-on matches for the header names the host knows; other names stay as sent.
std::string CanonicalHeaderName(const std::string& name);

// The method number of a method name, false for a name outside the table.
bool ParseMethod(const std::string& name, Http::Method& method);
// The name of a method number, "UNKNOWN" outside the table.
const char* MethodName(uint8_t method);

// A request as the server read it off the socket.
struct IncomingRequest
{
    uint64_t id = 0;
    Http::Method method = Http::kGet;
    std::string path;  // without the query
    std::string query; // raw, without "?"
    Fields headers;
    std::string body;
    std::string peerAddress;
};

// The host's request for the add-on: canonical header names, repeated headers joined with ", ", and
// "X-Remote-IP" set from the peer address after any value the client sent is removed.
std::unique_ptr<HostRequest> MakeHostRequest(const IncomingRequest& incoming);

} // namespace StandIn
