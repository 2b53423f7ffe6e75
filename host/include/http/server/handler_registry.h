#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Http
{
namespace Server
{

class RequestHandler;

// A route path with its method number.
struct SimplePath
{
    std::string path;
    uint8_t method;
};

// A regular-expression route with its method number.
struct RegexPath
{
    std::string pattern;
    uint8_t method;
};

// The host's route table; handlers are registered with it by the add-ons.
// Not documented, chosen here: the handler is handed over by rvalue reference (what the registry leaves
// in it stays the caller's), and the 32-bit value is passed last.
class HandlerRegistry
{
public:
    virtual ~HandlerRegistry() = default;
    virtual void AddSimpleHandler(const SimplePath& path, std::unique_ptr<RequestHandler>&& handler,
                                  uint32_t value) = 0;
    virtual void AddRegexHandler(const RegexPath& path, std::unique_ptr<RequestHandler>&& handler,
                                 uint32_t value) = 0;
};

} // namespace Server
} // namespace Http
