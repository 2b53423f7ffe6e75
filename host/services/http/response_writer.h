#pragma once

#include <cstdint>
#include <string>

#include "ext/include/http/utility/response.h"
#include "services/http/host_request.h"

namespace StandIn
{

// A response as the server sends it.
struct OutgoingResponse
{
    uint16_t status = 500;
    Fields headers;
    std::string body;
};

// Reads the response, its body through the body's asynchronous write, and waits for the write's
// outcome; a failed write gives status 500 without headers or body.
OutgoingResponse WriteResponse(Http::Response& response);

} // namespace StandIn
