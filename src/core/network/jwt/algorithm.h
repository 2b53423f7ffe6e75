#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/network/jwt/payload.h"

namespace Network
{
namespace JWT
{

// A token signature algorithm over the signing input "header.payload".
class Algorithm
{
public:
    virtual ~Algorithm() = default;
    virtual std::vector<uint8_t> Sign(const std::string& header, const std::string& payload,
                                      const Key& key) = 0;
    virtual bool Verify(const std::string& header, const std::string& payload,
                        const std::vector<uint8_t>& signature, const Key& key) = 0;
};

// The algorithm of a header's "alg" name: none, HS*, RS* or ES* with a SHA digest.
std::shared_ptr<Algorithm> GetAlgorithm(const std::string& name);

} // namespace JWT
} // namespace Network
