/*
 * Sends one HTTP request to a local port with httplib and turns the result into an HttpAnswer,
 * with a new client for each call.
 */
#include "support/http_client.h"

#include <httplib.h>
#include <json/reader.h>

namespace TestSupport
{

HttpAnswer SendJson(int port, const std::string& method, const std::string& target, const std::string& token,
                    const std::string* body, int timeoutSeconds)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(timeoutSeconds, 0);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    // A null body and an empty one differ: only the null one leaves out the content type.
    const std::string content = body ? *body : std::string();
    const char* type = body ? "application/json" : "";
    const auto send = [&]() -> httplib::Result {
        if (method == "GET")
            return client.Get(target, headers);
        if (method == "POST")
            return client.Post(target, headers, content, type);
        if (method == "PUT")
            return client.Put(target, headers, content, type);
        // Any method other than the three above is sent as DELETE.
        if (body)
            return client.Delete(target, headers, content, type);
        return client.Delete(target, headers);
    };
    const httplib::Result result = send();
    HttpAnswer answer;
    // Without a response the status stays 0, so a caller can tell a failed connection or a timeout
    // from an HTTP error.
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    Json::Reader().parse(answer.body, answer.json);
    return answer;
}

} // namespace TestSupport
