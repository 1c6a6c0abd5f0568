#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsk::net {

// An http or https URL, split for a request.
struct Url
{
    bool https = false;
    std::string host; // without brackets
    std::uint16_t port = 0;
    std::string target; // path and query, "/" at least

    // nullopt for other schemes, a missing host or a bad port.
    static std::optional<Url> parse(std::string_view text);
    // The Host header value (the port only when it is not the scheme's default).
    std::string hostHeader() const;
    // A relative or absolute redirect location resolved against this URL.
    std::optional<Url> resolve(std::string_view location) const;
};

} // namespace tamsk::net
