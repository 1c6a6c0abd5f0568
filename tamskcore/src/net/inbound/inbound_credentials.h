#pragma once

#include "config/core_config.h"

#include <array>
#include <string_view>
#include <vector>

namespace tamsk::net {

// The users the local listeners admit (the profile's `authentication` list); with none, no credentials are asked.
class InboundCredentials
{
public:
    InboundCredentials() = default;
    explicit InboundCredentials(const std::vector<config::Credential> &users);

    bool required() const
    {
        return !digests_.empty();
    }
    // Takes the same time whichever user matches, and however much of a wrong one is right.
    bool admits(std::string_view user, std::string_view password) const;
    // A Proxy-Authorization value: "Basic " and base64 of "user:pass".
    bool admitsProxyAuthorization(std::string_view value) const;

private:
    using Digest = std::array<unsigned char, 32>;
    static Digest digestOf(std::string_view user, std::string_view password);

    std::vector<Digest> digests_;
};

} // namespace tamsk::net
