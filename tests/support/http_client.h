#pragma once

#include <string>

#include <json/value.h>

namespace TestSupport
{

// An answer of addon-host: status (0 when no answer came), body and the body read as JSON (null otherwise).
struct HttpAnswer
{
    int status = 0;
    std::string body;
    Json::Value json;
};

// Sends method target to 127.0.0.1:port with a bearer token (none when empty) and a JSON body (none when
// null); GET, POST, PUT and DELETE.
HttpAnswer SendJson(int port, const std::string& method, const std::string& target, const std::string& token,
                    const std::string* body, int timeoutSeconds = 60);

} // namespace TestSupport
