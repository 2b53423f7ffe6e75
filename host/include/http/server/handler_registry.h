#pragma once

#include <cstdint>
#include <string>

namespace Http
{
namespace Server
{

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
class HandlerRegistry
{
public:
    virtual ~HandlerRegistry() = default;
};

} // namespace Server
} // namespace Http
