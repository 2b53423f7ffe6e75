#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/common/error.h"

namespace Common
{
class DateTime;
}

namespace Http
{
class Request;
class Response;
} // namespace Http

namespace RestApi
{

// Error codes of the REST framework.
constexpr uint32_t kBadRequestBodyCode = 0x2900001;
constexpr uint32_t kInvalidParameterCode = 0x2900002;
constexpr uint32_t kInternalErrorCode = 0x2900003;

// The JSON types a handler accepts as a request body.
using JsonTypeSet = std::set<Json::ValueType>;

// Response headers by exact name.
using HeaderMap = std::map<std::string, std::string>;

// Thrown by a handler to answer with exactly this status and body.
struct Error
{
    uint32_t status;
    Json::Value body;
};

// Request and response bodies.
std::string GetBodyText(const Http::Request& request);
std::string JsonTypeName(Json::ValueType type);
std::string JsonTypeNames(const JsonTypeSet& types);
std::unique_ptr<Http::Response> MakeJsonResponse(uint32_t status, const Json::Value& body, HeaderMap headers = {});
// The same answer for a document already written as WriteJson writes it.
std::unique_ptr<Http::Response> MakeWrittenJsonResponse(uint32_t status, std::string text);
Json::Value DateTimeToJson(const Common::DateTime& time);
Json::Value TimeToJson(int64_t secondsSince1970);
std::vector<std::string>& SplitString(const std::string& text, char separator, std::vector<std::string>& out);

// Error statuses and error documents.
int ErrorToHttpStatus(const Common::Error& error);
Json::Value ErrorToJson(const Common::Error& error);
Json::Value ErrorChainToJson(const Common::Error& error);
std::string ErrorSerCode(const Common::Error& error);
// Appends the compact text of ErrorToJson(error), without the newline.
void AppendErrorDocument(std::string& out, const Common::Error& error);
std::unique_ptr<Http::Response> MakeErrorResponse(uint32_t status, const Common::Error& error);
std::unique_ptr<Http::Response> MakeErrorResponse(uint32_t status, const HeaderMap& headers,
                                                  const Common::Error& error);
std::unique_ptr<Http::Response> MakeMappedErrorResponse(const Common::Error& error);
std::unique_ptr<Http::Response> MakeRestErrorResponse(const Error& error);

} // namespace RestApi

// The body parsed as JSON of one of the allowed types; throws Common::Error 0x2900001 when it does not
// parse and 0x2900002 when its type is not allowed.
Json::Value GetJsonBody(const Http::Request& request, const RestApi::JsonTypeSet& types);
Json::Value GetJsonBody(const std::string& text, const RestApi::JsonTypeSet& types);
