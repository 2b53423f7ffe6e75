/*
 * Constructs responses and routes each body handed over through ReplaceBody.
 */
#include "ext/include/http/utility/response.h"

namespace Http
{

SimpleResponse::SimpleResponse(uint16_t status) : status_(status), body_(new BlockChainBody) {}

SimpleResponse::SimpleResponse(uint16_t status, const Headers& headers, std::unique_ptr<Body> body)
    : status_(status), headers_(headers)
{
    // body_ is still null here; this call gives the object its first body.
    ReplaceBody(body_, std::move(body));
}

void SimpleResponse::SetBody(std::unique_ptr<Body> body)
{
    ReplaceBody(body_, std::move(body));
}

} // namespace Http
