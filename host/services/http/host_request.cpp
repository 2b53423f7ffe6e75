/*
 * Turns a request already read off the socket into the HostRequest handed on to the add-on.
 * MakeHostRequest drives the work: it copies the id and method, gives the URI its path and raw
 * query, then merges the headers and attaches the body. Setting the query runs ParseQuery, so the
 * raw text and the decoded field list are filled together. The other functions translate between
 * method names and numbers and settle header spelling.
 */
#include "services/http/host_request.h"

#include <strings.h>

#include "core/strings/strings.h"

namespace StandIn
{
namespace
{

const char kRemoteAddressHeader[] = "X-Remote-IP";

const char* const kKnownHeaders[] = {
    "Accept",          "Accept-Encoding",
    "Accept-Language", "Authorization",
    "Cache-Control",   "Connection",
    "Content-Length",  "Content-Type",
    "Cookie",          "Host",
    "If-Match",        "If-None-Match",
    "Origin",          "Referer",
    "User-Agent",      kRemoteAddressHeader,
};

bool SameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Decodes "%XX" escapes and "+"; a "%" without two hex digits stays as it is.
std::string Decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // The bound i + 2 makes sure both digits exist before either is read, so a "%" or "%4" at
        // the end is copied as it stands.
        const int high = c == '%' && i + 2 < text.size() ? Strings::HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? Strings::HexDigitValue(text[i + 2]) : -1;
        if (c == '+')
            out += ' ';
        else if (low >= 0)
        {
            // For "%2B" this is 2 * 16 + 11 = 43, a literal "+"; skipping both digits keeps the
            // result from being read again as a space.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
            out += c;
    }
    return out;
}

} // namespace

void HostUriQuery::Visit(Http::UriFieldVisitor& visitor) const
{
    for (const auto& field : fields_)
        visitor.OnField(field.first, field.second);
}

// On a miss value is left untouched, so callers must check the result.
bool HostUriQuery::Get(const std::string& name, std::string& value) const
{
    for (const auto& field : fields_)
    {
        if (field.first == name)
        {
            value = field.second;
            return true;
        }
    }
    return false;
}

void HostUri::SetQuery(const std::string& query)
{
    query_ = query;
    // Append only adds at the end, so the fields of the earlier query must go first.
    parameters_.Clear();
    parameters_.Append(ParseQuery(query));
}

void HostUri::AddQueryParameter(const std::string& text)
{
    Http::AppendQueryText(query_, text);
    // Only the new text is parsed; fields already present keep their place, and a repeated name is
    // added after them.
    parameters_.Append(ParseQuery(text));
}

// Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name or value.
// "a=1&&b=2=3&c" gives a="1", b="2=3" and c="": empty pieces are dropped, and only the first "="
// separates.
Fields ParseQuery(const std::string& query)
{
    Fields fields;
    std::size_t start = 0;
    while (start <= query.size())
    {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string piece = query.substr(start, end - start);
        if (!piece.empty())
        {
            const std::size_t equals = piece.find('=');
            if (equals == std::string::npos)
                fields.emplace_back(Decode(piece), std::string());
            else
                fields.emplace_back(Decode(piece.substr(0, equals)), Decode(piece.substr(equals + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string CanonicalHeaderName(const std::string& name)
{
    for (const char* known : kKnownHeaders)
    {
        if (SameName(name, known))
            return known;
    }
    return name;
}

// The comparison is case-sensitive, and method is written only on a match.
bool ParseMethod(const std::string& name, Http::Method& method)
{
    for (uint8_t number = Http::kGet; number <= Http::kPatch; ++number)
    {
        if (name == Http::MethodText(number))
        {
            method = static_cast<Http::Method>(number);
            return true;
        }
    }
    return false;
}

const char* MethodName(uint8_t method)
{
    return Http::MethodText(method);
}

std::unique_ptr<HostRequest> MakeHostRequest(const IncomingRequest& incoming)
{
    auto request = std::make_unique<HostRequest>();
    request->SetId(incoming.id);
    request->SetMethod(incoming.method);

    Http::Uri& uri = request->GetUri();
    uri.SetScheme("http");
    Http::UriPath path;
    path.text1 = incoming.path;
    uri.SetPath(path);
    uri.SetQuery(incoming.query);

    Http::Headers& headers = request->GetHeaders();
    for (const auto& header : incoming.headers)
    {
        // The match ignores case, and the skip matters most when peerAddress is empty: nothing
        // would then overwrite a value the client sent.
        if (SameName(header.first, kRemoteAddressHeader))
            continue; // only the host sets it
        // Canonicalising before the lookup lets "accept: a" and "Accept: b" meet under one name
        // and become "a, b".
        const std::string name = CanonicalHeaderName(header.first);
        std::string value;
        if (headers.Get(name, value))
            headers.Set(name, value + ", " + header.second);
        else
            headers.Set(name, header.second);
    }
    if (!incoming.peerAddress.empty())
        headers.Set(kRemoteAddressHeader, incoming.peerAddress);

    // With an empty body the request keeps the empty one its constructor made.
    if (!incoming.body.empty())
        request->SetBody(std::make_unique<Http::StringBody>(incoming.body));
    return request;
}

} // namespace StandIn
