#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/non_copyable.h"

namespace Http
{

struct UriAuthority
{
    std::string text1; // set and read by the host only
    std::string text2; // set and read by the host only
    std::string host;
    uint32_t port = 0; // 0: none given
};

// The request path and four texts the host fills: the host puts the route's capture group in text4.
struct UriPath
{
    std::string text1; // the request path without the query
    std::string text2;
    std::string text3;
    std::string text4;
    std::string text5;
};

class UriFieldVisitor : private Common::NonCopyable
{
public:
    virtual ~UriFieldVisitor() = default;
    virtual void OnField(const std::string& name, const std::string& value) = 0;
};

// The base of the areas' query-parameter readers.
class QueryParametersBase : public UriFieldVisitor
{
};

// The parsed query of a request.
class UriQuery : private Common::NonCopyable
{
public:
    virtual ~UriQuery() = default;
    // Calls OnField once per field, in query order; an exception of the visitor ends the visit.
    virtual void Visit(UriFieldVisitor& visitor) const = 0;
    // The value is assigned only when the name is found.
    virtual bool Get(const std::string& name, std::string& value) const = 0;
    virtual void Clear() = 0;
    virtual std::size_t Count() const = 0;
};

// Holds no fields: the host's own requests carry the real query.
class StdMapUriQuery : public UriQuery
{
public:
    void Visit(UriFieldVisitor&) const override {}
    bool Get(const std::string&, std::string&) const override { return false; }
    void Clear() override {}
    std::size_t Count() const override { return 0; }
};

class Uri : private Common::NonCopyable
{
public:
    virtual ~Uri() = default;
    virtual std::string GetScheme() const = 0;
    virtual void SetScheme(const std::string& scheme) = 0;
    virtual UriAuthority GetAuthority() const = 0;
    virtual void SetAuthority(const UriAuthority& authority) = 0;
    virtual UriPath GetPath() const = 0;
    virtual void SetPath(const UriPath& path) = 0;
    // The raw query text without "?".
    virtual std::string GetQuery() const = 0;
    virtual void SetQuery(const std::string& query) = 0;
    // Appends an already encoded "name=value" text to the query.
    virtual void AddQueryParameter(const std::string& text) = 0;
    virtual UriQuery& GetQueryParameters() = 0;
    virtual const UriQuery& GetQueryParameters() const = 0;
    virtual std::string GetFragment() const = 0;
    virtual void SetFragment(const std::string& fragment) = 0;
};

class SimpleUri : public Uri
{
public:
    std::string GetScheme() const override { return scheme_; }
    void SetScheme(const std::string& scheme) override { scheme_ = scheme; }
    UriAuthority GetAuthority() const override { return authority_; }
    void SetAuthority(const UriAuthority& authority) override { authority_ = authority; }
    UriPath GetPath() const override { return path_; }
    void SetPath(const UriPath& path) override { path_ = path; }
    std::string GetQuery() const override { return query_; }
    void SetQuery(const std::string& query) override { query_ = query; }
    void AddQueryParameter(const std::string& text) override;
    UriQuery& GetQueryParameters() override { return parameters_; }
    const UriQuery& GetQueryParameters() const override { return parameters_; }
    std::string GetFragment() const override { return fragment_; }
    void SetFragment(const std::string& fragment) override { fragment_ = fragment; }

private:
    std::string scheme_;
    UriAuthority authority_;
    UriPath path_;
    std::string query_;
    StdMapUriQuery parameters_;
    std::string fragment_;
};

// Appends "&" when the query is not empty, then the text.
void AppendQueryText(std::string& query, const std::string& text);

} // namespace Http
