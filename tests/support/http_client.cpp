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
    const std::string content = body ? *body : std::string();
    const char* type = body ? "application/json" : "";
    httplib::Result result;
    if (method == "GET")
        result = client.Get(target, headers);
    else if (method == "POST")
        result = client.Post(target, headers, content, type);
    else if (method == "PUT")
        result = client.Put(target, headers, content, type);
    else if (body)
        result = client.Delete(target, headers, content, type);
    else
        result = client.Delete(target, headers);
    HttpAnswer answer;
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    Json::Reader().parse(answer.body, answer.json);
    return answer;
}

} // namespace TestSupport
