/*
 * Turns plain strings into what the vault tests pass around, and back: GUIDs, JSON values,
 * response bodies as text, and host requests that look as if a route had already matched them.
 */
#include "vault_fixture.h"

#include <json/reader.h>

#include <cctype>

#include "services/http/host_request.h"

namespace VaultTest
{

const std::string kPrefix = "/api/ulo/api/vault_manager/v1";

Common::Guid Id(const std::string& text)
{
    Common::Guid id{};
    Common::Guid::Parse(id, text.c_str());
    return id;
}

std::string Lower(std::string text)
{
    // std::tolower is defined only for unsigned char values and EOF, so a negative char has to be
    // cast first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string BodyText(Http::Response& response)
{
    Http::Body* body = response.GetBody();
    const size_t size = body->Size();
    // An empty body gives an empty string without its data being asked for.
    return size ? std::string(reinterpret_cast<const char*>(body->Data(size)), size) : std::string();
}

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

Json::Value BodyJson(Http::Response& response)
{
    return ParseJson(BodyText(response));
}

std::unique_ptr<Http::Request> MakeRequest(const RequestParts& parts)
{
    StandIn::IncomingRequest incoming;
    incoming.path = kPrefix + parts.path;
    incoming.query = parts.query;
    incoming.body = parts.body;
    for (const auto& header : parts.headers)
        incoming.headers.push_back(header);
    auto request = StandIn::MakeHostRequest(incoming);
    // Handlers called directly skip the router, so the capture is put in by hand: the path record
    // is copied, changed and set back on the URI.
    Http::UriPath path = request->GetUri().GetPath();
    path.text4 = parts.capture;
    request->GetUri().SetPath(path);
    return request;
}

} // namespace VaultTest
