#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/guid.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace VaultTest
{

extern const std::string kPrefix;
// A vault and an archive of the tables.
constexpr char kVault[] = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
constexpr char kArchive[] = "11111111-2222-4333-8444-555555555555";

Common::Guid Id(const std::string& text);
std::string Lower(std::string text);
std::string BodyText(Http::Response& response);
Json::Value ParseJson(const std::string& text);
Json::Value BodyJson(Http::Response& response);

// A host request for prefix + path, with the route's capture in the path record's fourth text.
struct RequestParts
{
    std::string path;
    std::string query;
    std::string body;
    std::string capture;
    std::vector<std::pair<std::string, std::string>> headers;
};
std::unique_ptr<Http::Request> MakeRequest(const RequestParts& parts);

} // namespace VaultTest
